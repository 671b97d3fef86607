// macsim's WebKit: ownership of configurations, controllers and handlers, the in-memory page, and the
// page in headless Chromium wired both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "macsim/desk.hpp"
#include "objc.hpp"

namespace nk::objc {
namespace {

// Records every script message it gets: the body's text, or "<Class>" for a body that is no string.
std::vector<std::string>& received() {
  static std::vector<std::string> r;
  return r;
}
// Receives each script message as `(self, _cmd, controller, message)`. The recorded line is the
// message's name, a colon, then the body's text or `<ClassName>`: for example, `post_page_json` of
// "42" under "nk" records "nk:<NSNumber>".
void on_message(id, SEL, id, id message) {
  id body = send<id>(message, "body");
  std::string name = to_utf8(send<id>(message, "name"));
  if (is_kind_of(body, "NSString")) received().push_back(name + ":" + to_utf8(body));
  else received().push_back(name + ":<" + std::string(object_getClassName(body)) + ">");
}
// Filled once, on the first `make_instance`, by `define_recorder`; later instances reuse the
// registered class.
ClassSlot RECORDER;
void define_recorder() {
  ClassBuilder("MacsimTestRecorder", "NSObject")
      .method("userContentController:didReceiveScriptMessage:", on_message)
      .register_into(RECORDER);
}

unsigned long retain_count(id o) { return send<unsigned long>(o, "retainCount"); }

// A web view with one handler under "nk", as the windows make it; the configuration is let go.
struct Made {
  Owned handler;
  Owned view;
};
// The pool drains the autoreleased strings made here. The configuration is adopted and released on
// return, so from then on only the view and its controller keep it, while the handler is held by
// `m` and by the controller.
Made make_view(double width = 300, double height = 200) {
  AutoreleasePool pool;
  Made m;
  m.handler = make_instance(RECORDER, define_recorder, "init");
  // "new" hands back a reference the caller owns, so it is adopted rather than retained again; the
  // same holds for alloc/init below.
  Owned config = Owned::adopt(send<id>(cls("WKWebViewConfiguration"), "new"));
  id controller = send<id>(config.get(), "userContentController");
  send(controller, "addScriptMessageHandler:name:", m.handler.get(), ns_string("nk").get());
  m.view = Owned::adopt(send<id>(alloc("WKWebView"), "initWithFrame:configuration:",
                                 CGRect{{0, 0}, {width, height}}, config.get()));
  return m;
}

class WebKit : public testing::Test {
 protected:
  void SetUp() override {
    // A test that sets `MACSIM_WEB=chromium` would otherwise leave every later test in this
    // process on Chromium; cleared, views get the in-memory page.
    unsetenv("MACSIM_WEB");
    received().clear();
  }
};

TEST_F(WebKit, TheControllerRetainsItsHandlerForAsLongAsTheViewLives) {
  Made m = make_view();
  // Exactly two references: `m.handler` and the user content controller that
  // `addScriptMessageHandler:name:` added it to.
  EXPECT_EQ(retain_count(m.handler.get()), 2u);  // ours and the controller's
  ASSERT_EQ(macsim::web_views().size(), 1u);
  EXPECT_EQ(macsim::web_views()[0], m.view.get());
  auto state = macsim::web_view_state(m.view.get());
  EXPECT_EQ(state.handlers, std::vector<std::string>{"nk"});
  EXPECT_EQ(state.frame.size.width, 300);
  // Destroying the view lets the configuration and its controller go, which drops the controller's
  // hold on the handler and takes the view off the web view list.
  m.view.reset();
  EXPECT_TRUE(macsim::web_views().empty());
  EXPECT_EQ(retain_count(m.handler.get()), 1u);
}

TEST_F(WebKit, TheInMemoryPageRecordsLoadsAndScriptsAndDeliversMessages) {
  Made m = make_view();
  {
    AutoreleasePool pool;
    send<id>(m.view.get(), "loadHTMLString:baseURL:", ns_string("<p>one</p>").get(), static_cast<id>(nullptr));
    send(m.view.get(), "evaluateJavaScript:completionHandler:", ns_string("go(1)").get(), static_cast<id>(nullptr));
    // Key-value setting of `drawsBackground` is accepted; the NO here is what
    // `state.draws_background` reports below.
    send(m.view.get(), "setValue:forKey:", send<id>(cls("NSNumber"), "numberWithBool:", BOOL(NO)),
         ns_string("drawsBackground").get());
  }
  auto state = macsim::web_view_state(m.view.get());
  EXPECT_EQ(state.html, "<p>one</p>");
  EXPECT_EQ(state.loads, 1);
  EXPECT_EQ(state.scripts, std::vector<std::string>{"go(1)"});
  EXPECT_FALSE(state.draws_background);
  {
    AutoreleasePool pool;
    send<id>(m.view.get(), "loadHTMLString:baseURL:", ns_string("<p>two</p>").get(), static_cast<id>(nullptr));
  }
  state = macsim::web_view_state(m.view.get());
  EXPECT_EQ(state.loads, 2);
  // The second load counts as a load and resets the script list, though the HTML differs only in
  // text.
  EXPECT_TRUE(state.scripts.empty());  // a new page starts without the old page's scripts

  // Text posts arrive as `NSString`; JSON posts are parsed first, so "42" becomes an `NSNumber`
  // and the object an `NSDictionary`, whatever its contents.
  macsim::post_page_text(m.view.get(), "close");
  macsim::post_page_json(m.view.get(), "42");
  macsim::post_page_json(m.view.get(), "{\"a\":[1,null]}");
  EXPECT_EQ(received(), (std::vector<std::string>{"nk:close", "nk:<NSNumber>", "nk:<NSDictionary>"}));

  std::string error;
  // Key presses need a real page; on the in-memory one `page_key` fails and the error names the
  // setting that enables them.
  EXPECT_FALSE(macsim::page_key(m.view.get(), "Escape", error));
  EXPECT_NE(error.find("MACSIM_WEB=chromium"), std::string::npos);
}

using WebKitDeath = WebKit;

// Each `EXPECT_DEATH` block runs in its own child process, so a view made inside one never reaches
// `web_views()` here.
TEST_F(WebKitDeath, WhatWebKitRefusesStopsTheProgram) {
  EXPECT_DEATH(
      {
        Made m = make_view();
        AutoreleasePool pool;
        send(m.view.get(), "setValue:forKey:", send<id>(cls("NSNumber"), "numberWithBool:", BOOL(NO)),
             ns_string("opaque").get());
      },
      "unknown key \"opaque\"");
  // A second controller from a fresh configuration; adding the same name to it twice is what dies,
  // not the earlier "nk" on the view's own controller.
  EXPECT_DEATH(
      {
        Made m = make_view();
        AutoreleasePool pool;
        id controller = send<id>(send<id>(cls("WKWebViewConfiguration"), "new"), "userContentController");
        send(controller, "addScriptMessageHandler:name:", m.handler.get(), ns_string("nk").get());
        send(controller, "addScriptMessageHandler:name:", m.handler.get(), ns_string("nk").get());
      },
      "already exists");
  // Passing no configuration at all is fatal rather than falling back to a default.
  EXPECT_DEATH(
      {
        AutoreleasePool pool;
        send<id>(alloc("WKWebView"), "initWithFrame:configuration:", CGRect{}, static_cast<id>(nullptr));
      },
      "nil argument");
  // The name "other" was never registered on this view's controller, so the post has no handler to
  // reach.
  EXPECT_DEATH(
      {
        Made m = make_view();
        macsim::post_page_text(m.view.get(), "x", "other");
      },
      "no handler");
}

bool have_chromium() { return std::filesystem::exists("/usr/bin/chromium"); }

TEST_F(WebKit, AChromiumPageTalksBothWays) {
  if (!have_chromium()) GTEST_SKIP() << "no /usr/bin/chromium";
  setenv("MACSIM_WEB", "chromium", 1);
  Made m = make_view(320, 240);
  const char* page =
      "<html><body style='margin:0'><button id='b' style='width:100px;height:40px'>b</button><script>"
      "var h = window.webkit.messageHandlers.nk;"
      "h.postMessage('loaded');"
      "h.postMessage(7);"
      "document.getElementById('b').onclick = function () { h.postMessage('clicked'); };"
      "document.addEventListener('keydown', function (e) { h.postMessage('key ' + e.key); });"
      "window.update = function (x) { h.postMessage('update ' + x.n); };"
      "</script></body></html>";
  {
    AutoreleasePool pool;
    send<id>(m.view.get(), "loadHTMLString:baseURL:", ns_string(page).get(), static_cast<id>(nullptr));
  }
  // Polls at most 100 times for 0.1 s each, about ten seconds, and stops as soon as `count`
  // messages are in. It never fails by itself; the `EXPECT_EQ` after it reports any shortfall.
  auto wait_for = [](std::size_t count) {
    for (int i = 0; i < 100 && received().size() < count; ++i) macsim::wait_for_page_messages(0.1);
  };
  wait_for(2);
  EXPECT_EQ(received(), (std::vector<std::string>{"nk:loaded", "nk:<NSNumber>"}));

  {
    AutoreleasePool pool;
    send(m.view.get(), "evaluateJavaScript:completionHandler:",
         ns_string("window.update && window.update({\"n\":3});").get(), static_cast<id>(nullptr));
  }
  std::string error;
  // The click fires the button's onclick and the key reaches the document's keydown listener; both
  // post asynchronously, hence the wait for five.
  EXPECT_TRUE(macsim::page_click(m.view.get(), "#b", error)) << error;
  EXPECT_TRUE(macsim::page_key(m.view.get(), "Escape", error)) << error;
  // A missing selector and an unknown key both return false and post nothing, so the expected list
  // still has five entries.
  EXPECT_FALSE(macsim::page_click(m.view.get(), "#missing", error));
  EXPECT_FALSE(macsim::page_key(m.view.get(), "NoSuchKey", error));
  wait_for(5);
  EXPECT_EQ(received(), (std::vector<std::string>{"nk:loaded", "nk:<NSNumber>", "nk:update 3", "nk:clicked",
                                                  "nk:key Escape"}));

  // `mkdtemp` rewrites the trailing X's of this writable array in place with the new directory's
  // name.
  char dir[] = "/tmp/nk-shot-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string png = std::string(dir) + "/page.png";
  EXPECT_TRUE(macsim::page_screenshot(m.view.get(), png, error)) << error;
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // A PNG file's signature has "PNG" in bytes 1 to 3, after one leading non-text byte.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::filesystem::remove_all(dir);
}

void load(id view, const char* html) {
  AutoreleasePool pool;
  send<id>(view, "loadHTMLString:baseURL:", ns_string(html).get(), static_cast<id>(nullptr));
}

TEST_F(WebKit, WhatAReplacedChromiumPagePostsAsItGoesArrivesBeforeTheNextPage) {
  if (!have_chromium()) GTEST_SKIP() << "no /usr/bin/chromium";
  setenv("MACSIM_WEB", "chromium", 1);
  Made m = make_view();
  // Posts from the page-hide and unload listeners, a string and a number, and a timer that never
  // gets to run.
  load(m.view.get(),
       "<script>var h = window.webkit.messageHandlers.nk; h.postMessage('one loaded');"
       "setTimeout(function () { h.postMessage('one too late'); }, 60000);"
       "addEventListener('pagehide', function () { h.postMessage('one hidden'); h.postMessage(5); });"
       "addEventListener('unload', function () { h.postMessage('one unloaded'); });</script>");
  load(m.view.get(), "<script>window.webkit.messageHandlers.nk.postMessage('two loaded');</script>");
  // By the time the load returns, the old page's words are in, though not yet handed over: WebKit
  // delivers on the main thread's run loop, never inside the load.
  EXPECT_EQ(received(), (std::vector<std::string>{}));
  macsim::deliver_page_messages();
  // The order is load, then pagehide's string and number, then unload. The 60-second timer never
  // fires, because the page is gone first.
  const std::vector<std::string> first_page = {"nk:one loaded", "nk:one hidden", "nk:<NSNumber>", "nk:one unloaded"};
  // Guards the four-element slice on the next line against reading past the end.
  ASSERT_GE(received().size(), first_page.size());
  EXPECT_EQ(std::vector<std::string>(received().begin(), received().begin() + 4), first_page);
  for (int i = 0; i < 100 && received().size() < 5; ++i) macsim::wait_for_page_messages(0.1);
  EXPECT_EQ(received().size(), 5u);
  EXPECT_EQ(received().back(), "nk:two loaded");

  // A page that says nothing as it goes does not hold up the next one.
  load(m.view.get(), "<script>window.webkit.messageHandlers.nk.postMessage('three loaded');</script>");
  // The second page posted nothing on leaving, yet the third page's message still comes through
  // within the same wait.
  for (int i = 0; i < 100 && received().size() < 6; ++i) macsim::wait_for_page_messages(0.1);
  EXPECT_EQ(received().back(), "nk:three loaded");
}

// What a page posts as it goes leaves in one beacon, which carries at most 64 KB: words that fit
// arrive whole; more stop the program at the next load with a line that says why, not after a wait.
TEST_F(WebKitDeath, WhatAReplacedChromiumPagePostsAsItGoesMustFitInABeacon) {
  if (!have_chromium()) GTEST_SKIP() << "no /usr/bin/chromium";
  // The threadsafe style runs the death statement in a freshly started copy of the test binary
  // instead of a fork of this process, which by then has driven a Chromium page.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("MACSIM_WEB", "chromium", 1);
  // Builds a page whose pagehide listener posts a string of `characters` 'x's, so its size is set
  // by the argument.
  auto leaving_page = [](int characters) {
    return "<script>addEventListener('pagehide', function () {"
           "window.webkit.messageHandlers.nk.postMessage('x'.repeat(" +
           std::to_string(characters) + "));});</script>";
  };
  {
    Made m = make_view();
    // 60000 one-byte characters stay under the 64 KB beacon limit and must arrive whole when the
    // next load hides this page.
    load(m.view.get(), leaving_page(60000).c_str());
    load(m.view.get(), "<p>next</p>");
    macsim::deliver_page_messages();
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0], "nk:" + std::string(60000, 'x'));
  }
  // With 70000 characters the second load dies. The message reports 700 followed by two more
  // digits, i.e. the payload plus a little more, so the pattern leaves the last two digits open.
  EXPECT_DEATH(
      {
        Made m = make_view();
        load(m.view.get(), leaving_page(70000).c_str());
        load(m.view.get(), "<p>next</p>");
      },
      "too large for a beacon \\(700[0-9][0-9] bytes");
}

}  // namespace
}  // namespace nk::objc
