// The settings pages that the host shows now, kept current: a page that
// appears ("propertyInspectorDidAppear") gets the device list at once (and an
// app key's page the list of recording programs), and while it is shown it
// gets them again whenever devices, defaults or recording programs change.
// A host may keep a page loaded for a whole profile and only show and hide
// it, so the page's own request when it loaded is not enough. The lists have
// the shape of the answers to the page's own requests (DeviceListRequest.h,
// AppListRequest.h); a page is sent a list only when it differs from the one
// it was sent last.
//
// Everything but the audio callbacks runs on the I/O thread; those only post.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/AppSessions.h"
#include "audio/DefaultDevices.h"
#include "audio/DeviceChanges.h"
#include "sdk/ESDWebSocket.h"
#include "sdk/ThreadChecker.h"

class ShownPages : public std::enable_shared_from_this<ShownPages> {
 public:
  // Sends "sendToPropertyInspector" with `payload` to the page of `context`.
  using Sender = std::function<void(const std::string& action, const std::string& context,
                                    const nlohmann::json& payload)>;

  explicit ShownPages(Sender send) : send(std::move(send)) {}

  // `ioContext`: where the audio notifications are handed over; the link's.
  void Shown(const std::string& action, const std::string& context,
             const std::shared_ptr<asio::io_context>& ioContext);
  void Hidden(const std::string& context);
  // The link has closed: no page is shown any more.
  void Clear();

 private:
  struct Page {
    std::string action;
    nlohmann::json devicesSent;
    nlohmann::json appsSent;  // null for a page that gets no app list
  };

  bool AnyAppPage() const;
  // Holds the subscriptions that the shown pages need, and only those.
  void Watch();
  void WatchSessions();
  // I/O thread: what a notification made stale; the update follows once
  // the notifications already queued have been handled.
  void MarkStale(bool devices, bool apps);
  void Update();
  void SendIfChanged(const std::string& context, Page& page, nlohmann::json Page::*sent,
                     nlohmann::json list);

  const Sender send;
  HUSHKEY_THREAD_CHECKER(ioThread);
  // I/O thread only, like every member below.
  std::shared_ptr<asio::io_context> ioContext;
  std::map<std::string, Page> pages;
  bool devicesStale = false;
  bool appsStale = false;
  bool updatePosted = false;
  std::unique_ptr<Velquist::Audio::DeviceChangeSubscription> deviceSubscription;
  std::unique_ptr<Velquist::Audio::DefaultChangeSubscription> defaultSubscription;
  // Only while an app key's page is shown.
  std::unique_ptr<Velquist::Audio::AppSessionSubscription> sessionSubscription;
};
