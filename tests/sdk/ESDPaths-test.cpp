// The path helpers on Windows-form paths, which keep their results on every
// platform, and the walk up to the plug-in folder.
#include "sdk/ESDPaths.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
  std::string path;
  std::string expected;
};

// Fits helpers that map one string to one string; JoinPath and IsServerRoot need loops of their
// own. EXPECT_EQ lets the remaining rows run after a failure, and the brackets make an empty path
// visible.
void ExpectEach(std::string (*helper)(const std::string&), const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    EXPECT_EQ(helper(c.path), c.expected) << "for [" << c.path << "]";
  }
}

TEST(Paths, ParentOf) {
  ExpectEach(ESDPaths::ParentOf, {
                                     {R"(C:\a\b.exe)", R"(C:\a)"},
                                     {R"(C:\a)", R"(C:\)"},
                                     {R"(C:\)", R"(C:\)"},
                                     {"C:/", "C:/"},
                                     {"C:", R"(C:\)"},
                                     {R"(C:\a\)", R"(C:\)"},
                                     {"C:/a/b", "C:/a"},
                                     {R"(a\b\\)", "a"},
                                     {R"(a\\b)", "a"},
                                     {"name", ""},
                                     {"", ""},
                                     {R"(\\host\share)", R"(\\host)"},
                                     {R"(\\host\share\x)", R"(\\host\share)"},
                                     {R"(\\host)", R"(\\host)"},
                                     {R"(\\host\)", R"(\\host)"},
                                     {"//host/share", "//host"},
                                     {"/usr/bin", "/usr"},
                                     {"/usr", ""},
                                 });
}

TEST(Paths, LastComponent) {
  ExpectEach(ESDPaths::LastComponent, {
                                          {R"(C:\a\b.exe)", "b.exe"},
                                          {R"(C:\a\)", "a"},
                                          {R"(C:\)", R"(C:\)"},
                                          {"C:", R"(C:\)"},
                                          {"name", "name"},
                                          {"a/b//", "b"},
                                          {R"(\\host)", R"(\\host)"},
                                          {"", ""},
                                      });
}

// The extension starts at the last dot of the last component and includes it, so x.tar.gz gives
// .gz. A dot in a folder name does not count, a dot at the very end gives nothing, and .profile is
// all extension.
TEST(Paths, ExtensionOf) {
  ExpectEach(ESDPaths::ExtensionOf, {
                                        {"x.tar.gz", ".gz"},
                                        {"x.", ""},
                                        {"x", ""},
                                        {".profile", ".profile"},
                                        {R"(C:\P\com.x.sdPlugin)", ".sdPlugin"},
                                        {R"(C:\P\com.x.sdPlugin\)", ".sdPlugin"},
                                        {R"(C:\a.b\c)", ""},
                                        {R"(C:\)", ""},
                                    });
}

TEST(Paths, TrimTrailingSeparators) {
  ExpectEach(ESDPaths::TrimTrailingSeparators, {
                                                   {R"(C:\a\/\)", R"(C:\a)"},
                                                   {"a", "a"},
                                                   {R"(\/\)", ""},
                                                   {"", ""},
                                               });
}

// The seam gets exactly one backslash, whichever side brought a separator, and slashes in both
// parts turn into backslashes, even for /opt paths. With an empty base the component comes back as
// it is, so a/b keeps its slash. An empty component still adds the separator.
TEST(Paths, JoinPath) {
  struct Case {
    std::string base, component, expected;
  };
  const Case cases[] = {
      {"C:/x/", "/y/z.wav", R"(C:\x\y\z.wav)"},
      {R"(C:\x)", "y", R"(C:\x\y)"},
      {R"(C:\x\)", "y", R"(C:\x\y)"},
      {R"(C:\x)", R"(\y)", R"(C:\x\y)"},
      {"", "a/b", "a/b"},
      {R"(C:\x)", "", R"(C:\x\)"},
      {"/opt/p.sdPlugin", "mute.wav", R"(\opt\p.sdPlugin\mute.wav)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ESDPaths::JoinPath(c.base, c.component), c.expected)
        << c.base << " + " << c.component;
  }
}

TEST(Paths, IsServerRoot) {
  const std::pair<std::string, bool> cases[] = {
      {R"(\\host)", true},        {R"(\\host\)", true}, {R"(\\host/)", true}, {R"(\\)", true},
      {R"(\\host\share)", false}, {"//host", false},    {R"(\host)", false},  {"", false},
      {R"(\\host\\)", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(ESDPaths::IsServerRoot(path), expected) << path;
  }
}

TEST(Paths, HasPrefixAndHasSuffix) {
  EXPECT_TRUE(ESDPaths::HasPrefix("data:x", "data:"));
  EXPECT_FALSE(ESDPaths::HasPrefix("data:x", "Data:"));
  EXPECT_FALSE(ESDPaths::HasPrefix("da", "data"));
  // An empty prefix or suffix never matches, not even in empty text, unlike
  // std::string::starts_with and ends_with, so swapping those in would change results.
  EXPECT_FALSE(ESDPaths::HasPrefix("text", ""));
  EXPECT_FALSE(ESDPaths::HasPrefix("", ""));
  EXPECT_TRUE(ESDPaths::HasSuffix("p.sdPlugin", ".sdPlugin"));
  EXPECT_FALSE(ESDPaths::HasSuffix("p.SDPLUGIN", ".sdPlugin"));
  EXPECT_FALSE(ESDPaths::HasSuffix("in", ".sdPlugin"));
  EXPECT_FALSE(ESDPaths::HasSuffix("text", ""));
  EXPECT_FALSE(ESDPaths::HasSuffix("", ""));
}

// The nearest enclosing folder wins: with b.sdPlugin inside a.sdPlugin, the result is b.sdPlugin.
// The suffix is matched with case, so SDPLUGIN finds nothing, and a walk that reaches the top
// returns an empty string.
TEST(Paths, FindPluginFolderWalksUpFromTheExecutable) {
  ExpectEach(ESDPaths::FindPluginFolder,
             {
                 {R"(C:\P\com.x.sdPlugin\bin\run.exe)", R"(C:\P\com.x.sdPlugin)"},
                 {R"(C:\P\com.x.sdPlugin\run.exe)", R"(C:\P\com.x.sdPlugin)"},
                 {R"(C:\a.sdPlugin\b.sdPlugin\run.exe)", R"(C:\a.sdPlugin\b.sdPlugin)"},
                 {R"(C:\P\com.x.SDPLUGIN\bin\run.exe)", ""},
                 {R"(C:\P\bin\run.exe)", ""},
                 {R"(\\host\share\p.sdPlugin\run.exe)", R"(\\host\share\p.sdPlugin)"},
                 {"/opt/com.x.sdPlugin/bin/run", "/opt/com.x.sdPlugin"},
                 {"/opt/bin/run", ""},
                 {"", ""},
             });
}

TEST(Paths, ExecutablePathNamesThisTestProgram) {
  const std::string path = ESDPaths::ExecutablePath();
#ifdef _WIN32
  EXPECT_EQ(ESDPaths::LastComponent(path), "sdk-paths-test.exe");
#else
  EXPECT_EQ(ESDPaths::LastComponent(path), "sdk-paths-test");
#endif
  EXPECT_EQ(ESDPaths::PluginFolder(), "") << "the test program is not in a plug-in folder";
}

// JoinPath writes backslashes on every platform, and off Windows a backslash is an ordinary
// character in a file name. The conversion back to slashes must therefore come before a path is
// opened.
TEST(Paths, NativePath) {
#ifdef _WIN32
  EXPECT_EQ(ESDPaths::NativePath(R"(C:\p\de.json)"), R"(C:\p\de.json)");
#else
  EXPECT_EQ(ESDPaths::NativePath(R"(\opt\p.sdPlugin\de.json)"), "/opt/p.sdPlugin/de.json");
#endif
}

}  // namespace
