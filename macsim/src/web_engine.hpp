// What stands behind a WKWebView: the in-memory page (records what it was given) or a page in
// headless Chromium. The web view's methods forward here.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "object.hpp"

namespace macsim {

// One page of a web view, as the engine sees it.
class WebPage {
 public:
  virtual ~WebPage() = default;
  virtual void load(const std::string& html) = 0;
  virtual void evaluate(const std::string& script) = 0;
  // A page without its own background shows what lies behind the view.
  virtual void set_transparent(bool transparent) = 0;
  // Acting on the page as a person would; false with a reason when the engine cannot.
  virtual bool press_key(const std::string& key, std::string& error) = 0;
  virtual bool click(const std::string& selector, std::string& error) = 0;
  virtual bool screenshot(const std::string& png_path, std::string& error) = 0;
  // The text content of the first element the CSS selector finds.
  virtual bool text(const std::string& selector, std::string& out, std::string& error) = 0;
};

// A message a page posted, waiting for the main thread. `body_json` is the posted value as JSON.
struct PostedMessage {
  const void* page;  // the WebPage that posted it
  std::string handler;
  std::string body_json;
};

// Chromium is chosen by MACSIM_WEB=chromium; otherwise pages stay in memory.
bool chromium_chosen();
// Starts the chosen browser without waiting for it, so that it is ready by the first page.
void start_chromium_early();
// A page in Chromium of the given viewport size, with the named message handlers in place.
std::unique_ptr<WebPage> make_chromium_page(double width, double height, const std::vector<std::string>& handlers);
// Messages Chromium's pages posted since the last call, in order (any thread may post).
std::vector<PostedMessage> take_posted_messages();
// Blocks until a page posts or the seconds pass.
void wait_for_posted_message(double seconds);

// The value of a JSON text as a Foundation object, autoreleased: string NSString, number NSNumber,
// true/false NSNumber, null NSNull, array NSArray, object NSDictionary.
id foundation_from_json(const std::string& json);

// A scripted action on the page of the window with that title: "key K", "click SELECTOR",
// "shot PATH", "text SELECTOR", "post TEXT" or "state". False with the reason when it cannot be done.
bool run_page_command(const std::string& title, const std::string& action, std::string& error);

// The text as a JSON string literal.
std::string json_quote(std::string_view text);

}  // namespace macsim
