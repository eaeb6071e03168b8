/*
 * Keeps a record per shown page of the lists last sent to it, and lets that record decide both
 * what to send and what to watch. Showing a page sends its lists directly; later changes go from
 * an audio callback through MarkStale to one posted Update, which rebuilds only the stale lists.
 * Watch must follow each change to the set of pages, since it derives the subscriptions from it.
 */
#include "Sources/settings/ShownPages.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "Sources/actions/ActionUUIDs.h"
#include "Sources/settings/AppListRequest.h"
#include "Sources/settings/DeviceListRequest.h"
#include "Sources/targets/PostWhileAlive.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

void ShownPages::Shown(const std::string& action, const std::string& context,
                       const std::shared_ptr<asio::io_context>& linkContext) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // Set before Watch, which copies it into the callbacks it registers.
  ioContext = linkContext;
  Page& page = pages[context];
  // Starting from null lists makes a page that is shown again get its lists even when nothing has
  // changed since.
  page = Page{action, nullptr, nullptr};
  // Watched before the lists are read, so that no change slips between.
  Watch();
  SendIfChanged(context, page, &Page::devicesSent, DeviceListReply());
  if (action == ActionUUIDs::kApp) {
    SendIfChanged(context, page, &Page::appsSent, AppListReply(context));
  }
}

void ShownPages::Hidden(const std::string& context) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // An unknown context erases nothing, so the subscriptions still fit.
  if (pages.erase(context) != 0) {
    Watch();
  }
}

void ShownPages::Clear() {
  HUSHKEY_CHECK_THREAD(ioThread);
  pages.clear();
  Watch();
}

bool ShownPages::AnyAppPage() const {
  return std::any_of(pages.begin(), pages.end(),
                     [](const auto& entry) { return entry.second.action == ActionUUIDs::kApp; });
}

void ShownPages::Watch() {
  if (pages.empty()) {
    deviceSubscription.reset();
    defaultSubscription.reset();
    sessionSubscription.reset();
    return;
  }
  // The callbacks hold this object weakly because it owns their subscriptions; a shared pointer
  // would form a cycle.
  const std::weak_ptr<ShownPages> weakPages = weak_from_this();
  const auto linkContext = ioContext;
  try {
    // A subscription already held is kept. One that failed stays null, so the next Watch tries it
    // again.
    if (!deviceSubscription) {
      // Runs on the notification thread: it only posts. An endpoint that
      // comes or goes also brings or ends recordings.
      deviceSubscription = SubscribeToDeviceChanges([linkContext, weakPages](const DeviceChange&) {
        PostWhileAlive(linkContext, weakPages, [](ShownPages& p) { p.MarkStale(true, true); });
      });
    }
    if (!defaultSubscription) {
      // Runs on the notification thread: it only posts.
      defaultSubscription = SubscribeToDefaultChanges(
          [linkContext, weakPages](AudioDeviceDirection, AudioDeviceRole, const std::string&) {
            PostWhileAlive(linkContext, weakPages, [](ShownPages& p) { p.MarkStale(true, false); });
          });
    }
  } catch (const device_error& error) {
    ESDLog::Write(__FILE__, fmt::format("Settings pages: watching the devices failed: {}",
                                        error.Description()));
  }
  if (!AnyAppPage()) {
    sessionSubscription.reset();
  } else if (!sessionSubscription) {
    WatchSessions();
  }
}

void ShownPages::WatchSessions() {
  const std::weak_ptr<ShownPages> weakPages = weak_from_this();
  const auto linkContext = ioContext;
  // Dropped first, so a failed attempt leaves null and not the earlier subscription.
  sessionSubscription.reset();
  try {
    // Runs on the notification thread: it only posts.
    sessionSubscription =
        SubscribeToAppSessions("", [linkContext, weakPages](const AppSessionChange&) {
          PostWhileAlive(linkContext, weakPages, [](ShownPages& p) { p.MarkStale(false, true); });
        });
  } catch (const device_error& error) {
    ESDLog::Write(__FILE__, fmt::format("Settings pages: watching the recording programs "
                                        "failed: {}",
                                        error.Description()));
  }
}

void ShownPages::MarkStale(bool devices, bool apps) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // Merged before the early return, so a queued Update also covers this change: a default change
  // (true, false) followed by a session change (false, true) gives one Update with both lists
  // stale.
  devicesStale = devicesStale || devices;
  appsStale = appsStale || apps;
  if (updatePosted || pages.empty()) {
    return;
  }
  updatePosted = true;
  PostWhileAlive(ioContext, weak_from_this(), [](ShownPages& p) { p.Update(); });
}

void ShownPages::Update() {
  HUSHKEY_CHECK_THREAD(ioThread);
  // Cleared ahead of the return for no pages; left set, it would keep MarkStale from posting
  // again.
  updatePosted = false;
  const bool devices = std::exchange(devicesStale, false);
  const bool apps = std::exchange(appsStale, false);
  if (pages.empty()) {
    return;
  }
  if (devices) {
    const nlohmann::json list = DeviceListReply();
    for (auto& [context, page] : pages) {
      SendIfChanged(context, page, &Page::devicesSent, list);
    }
  }
  if (apps && AnyAppPage()) {
    // A capture endpoint that has come since is only watched once subscribed anew.
    if (devices) {
      WatchSessions();
    }
    // Always finds a page, as AnyAppPage has just held and nothing since has altered the map. Its
    // reply serves every app page.
    const auto firstApp = std::find_if(pages.begin(), pages.end(), [](const auto& entry) {
      return entry.second.action == ActionUUIDs::kApp;
    });
    const nlohmann::json list = AppListReply(firstApp->first);
    for (auto& [context, page] : pages) {
      if (page.action == ActionUUIDs::kApp) {
        SendIfChanged(context, page, &Page::appsSent, list);
      }
    }
  }
}

void ShownPages::SendIfChanged(const std::string& context, Page& page, nlohmann::json Page::*sent,
                               nlohmann::json list) {
  // `sent` selects which of the page's two records is compared and updated.
  if (page.*sent == list) {
    return;
  }
  send(page.action, context, list);
  // Recorded only after sending, so if send throws, the old record stays and the list still counts
  // as unsent.
  page.*sent = std::move(list);
}
