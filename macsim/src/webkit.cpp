// WebKit without a browser of its own: WKWebViewConfiguration, WKUserContentController,
// WKScriptMessage and WKWebView. A web view's page lives in memory (what it loaded and evaluated is
// recorded) or, with MACSIM_WEB=chromium, in headless Chromium.
#include <rapidjson/document.h>

#include <algorithm>

#include "foundation.hpp"
#include "views.hpp"
#include "web_engine.hpp"

namespace macsim {
namespace {

// Handlers are kept in the order they were added, and each name appears at most once because
// controller_add stops the program on a repeat. view_init, web_view_state and deliver all walk
// this list by name.
struct ControllerBody : Body {
  std::vector<std::pair<std::string, Ref>> handlers;  // retained, as WebKit does
};

// configuration_init makes the controller, and view_init copies this Ref, so a configuration and
// every view made from it share one controller. A handler added after a view exists is still found
// by deliver, but the Chromium page only gets the names present at view_init.
struct ConfigurationBody : Body {
  Ref controller;
};

// deliver builds one of these for each message. The body holds the Foundation value parsed from
// the posted JSON.
struct MessageBody : Body {
  Ref body;
  std::string name;
  id web_view = nullptr;  // not retained
};

// A WKWebView is an NSView: frame, autoresizing and place in the view tree are NSView's.
struct WebViewBody : ViewBody {
  Ref controller;  // the configuration's, shared as WebKit shares it
  // The most recent string given to loadHTMLString:baseURL:. loads counts those calls. scripts is
  // cleared on each load, so it only holds scripts evaluated since the latest load.
  std::string html;
  int loads = 0;
  std::vector<std::string> scripts;
  bool draws_background = true;
  std::unique_ptr<WebPage> page;
  // Set at the end of view_init and used by the destructor to find this view's entry in
  // live_views.
  id web_view = nullptr;
  ~WebViewBody() override;
};

// Live web views in the order they were made; not retained.
std::vector<id>& live_views() {
  // The list is allocated once and never deleted, so it still exists whenever a WebViewBody
  // destructor erases from it.
  static auto* views = new std::vector<id>;
  return *views;
}

// If view_init stopped before it set web_view, the view was never pushed into the list, and
// erasing nullptr removes nothing.
WebViewBody::~WebViewBody() { std::erase(live_views(), web_view); }

// The page kept in memory: everything it gets is already recorded by the web view.
class MemoryPage : public WebPage {
 public:
  // There is nothing to do here, because view_load_html, view_evaluate and view_set_value record
  // the html, the scripts and draws_background before they forward the call.
  void load(const std::string&) override {}
  void evaluate(const std::string&) override {}
  void set_transparent(bool) override {}
  bool press_key(const std::string&, std::string& error) override { return no_engine(error); }
  bool click(const std::string&, std::string& error) override { return no_engine(error); }
  bool screenshot(const std::string&, std::string& error) override { return no_engine(error); }
  bool text(const std::string&, std::string&, std::string& error) override { return no_engine(error); }

 private:
  // Every page action fails with this reason. In memory mode, run_page_command's "key", "click",
  // "shot" and "text" therefore return false, while "post" and "state" never touch the page.
  static bool no_engine(std::string& error) {
    error = "the page is kept in memory; MACSIM_WEB=chromium puts a browser behind it";
    return false;
  }
};

// Stops the program instead of returning null, so callers dereference the result directly.
WebViewBody* web_body(id v) {
  auto* b = body_of<WebViewBody>(v);
  if (!b) fail("not a WKWebView");
  return b;
}

void require_arg(id value, const char* what) {
  if (!value) fail(std::string(what) + ": nil argument (WebKit raises)");
}

id controller_init(id self, SEL) { return self; }
// Both arguments are checked for nil before the duplicate check. Adding "a" twice stops the
// program at the second call and leaves the first handler in place.
void controller_add(id self, SEL, id handler, id name) {
  require_arg(handler, "addScriptMessageHandler:name:");
  require_arg(name, "addScriptMessageHandler:name:");
  auto* b = body_of<ControllerBody>(self);
  std::string key = utf8(name);
  for (auto& [n, h] : b->handlers)
    if (n == key) fail("addScriptMessageHandler:name: a handler named \"" + key + "\" already exists");
  b->handlers.emplace_back(key, Ref(handler));
}

id configuration_init(id self, SEL) {
  // adopt takes over the reference that make returns, unlike the retaining Ref constructor used
  // for handlers.
  body_of<ConfigurationBody>(self)->controller.adopt(make("WKUserContentController", new ControllerBody));
  return self;
}
id configuration_controller(id self, SEL) { return body_of<ConfigurationBody>(self)->controller.get(); }

id message_body(id self, SEL) { return body_of<MessageBody>(self)->body.get(); }
id message_name(id self, SEL) { return ns_string(body_of<MessageBody>(self)->name); }
id message_web_view(id self, SEL) { return body_of<MessageBody>(self)->web_view; }

// NSView's initWithFrame: runs first so the frame is set and validated. Then the view shares the
// controller, gathers handler names in registration order and picks the engine. Only after all
// that is it added to live_views.
id view_init(id self, SEL, CGRect frame, id configuration) {
  require_arg(configuration, "initWithFrame:configuration:");
  auto* config = body_of<ConfigurationBody>(configuration);
  if (!config) fail("initWithFrame:configuration: the configuration is not a WKWebViewConfiguration");
  if (!msg<id>(self, "initWithFrame:", frame)) fail("WKWebView: NSView initWithFrame: gave nil");
  auto* b = web_body(self);
  b->controller = config->controller;
  std::vector<std::string> names;
  for (auto& [name, handler] : body_of<ControllerBody>(b->controller.get())->handlers) names.push_back(name);
  if (chromium_chosen()) b->page = make_chromium_page(frame.size.width, frame.size.height, names);
  else b->page = std::make_unique<MemoryPage>();
  b->web_view = self;
  live_views().push_back(self);
  // The size is cast to int only for the note, so a 800.7 by 600 frame is noted as "800 x 600"
  // while the page still gets 800.7.
  note("web view made, " + std::to_string(static_cast<int>(frame.size.width)) + " x " +
       std::to_string(static_cast<int>(frame.size.height)));
  return self;
}
// The baseURL is ignored. The navigation has no body and is returned autoreleased.
id view_load_html(id self, SEL, id html, id) {
  require_arg(html, "loadHTMLString:baseURL:");
  auto* b = web_body(self);
  b->html = utf8(html);
  ++b->loads;
  b->scripts.clear();
  b->page->load(b->html);
  return autorelease(make("WKNavigation", nullptr));
}
// The completion handler is never called. The script is recorded first and then forwarded from
// scripts.back(), so the page gets the same text that was recorded.
void view_evaluate(id self, SEL, id script, void*) {
  require_arg(script, "evaluateJavaScript:completionHandler:");
  auto* b = web_body(self);
  b->scripts.push_back(utf8(script));
  b->page->evaluate(b->scripts.back());
}
void view_set_value(id self, SEL, id value, id key) {
  // Only the one private key the program uses exists here; any other stops the program.
  if (utf8(key) != "drawsBackground") fail("WKWebView setValue:forKey: unknown key \"" + utf8(key) + "\"");
  if (!is_kind(value, "NSNumber")) fail("WKWebView setValue:forKey: drawsBackground takes an NSNumber");
  auto* b = web_body(self);
  // Any NSNumber whose intValue is nonzero draws the background. For example, @NO gives 0,
  // draws_background becomes false and the page is made transparent.
  b->draws_background = msg<int>(value, "intValue") != 0;
  b->page->set_transparent(!b->draws_background);
}

// A single NSNull is made on the first call and returned from then on. It serves both as +[NSNull
// null] and as every JSON null.
id null_shared(id, SEL) {
  static id null = make("NSNull", nullptr);
  return null;
}

// Integers that fit in int64 are tested before general numbers, so 3 becomes an integer NSNumber,
// while 3.5 (or an unsigned value above the int64 range) goes through numberWithDouble:. Strings
// are taken with their length, so embedded NUL bytes are kept. Only null reaches the last line.
id from_json(const rapidjson::Value& v) {
  if (v.IsString()) return ns_string(std::string_view(v.GetString(), v.GetStringLength()));
  if (v.IsBool()) return autorelease(make_number(v.GetBool() ? 1 : 0));
  if (v.IsInt64()) return autorelease(make_number(v.GetInt64()));
  if (v.IsNumber()) return msg<id>(class_id("NSNumber"), "numberWithDouble:", v.GetDouble());
  if (v.IsArray()) {
    std::vector<id> items;
    for (auto& item : v.GetArray()) items.push_back(from_json(item));
    return autorelease(make_array(items));
  }
  if (v.IsObject()) {
    std::vector<std::pair<id, id>> entries;
    for (auto& m : v.GetObject()) entries.emplace_back(from_json(m.name), from_json(m.value));
    return autorelease(make_dictionary(entries));
  }
  return null_shared(nullptr, nullptr);
}

}  // namespace

// Parsing uses the string's size. Text that is not JSON stops the program and quotes that text.
id foundation_from_json(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError()) fail("a page message that is not JSON: " + json);
  return from_json(doc);
}

void boot_webkit() {
  Class null = begin_class("NSNull", "NSObject");
  def_class(null, "null", null_shared);
  end_class(null);

  Class controller = begin_class("WKUserContentController", "NSObject", []() -> Body* { return new ControllerBody; });
  def(controller, "init", controller_init);
  def(controller, "addScriptMessageHandler:name:", controller_add);
  end_class(controller);

  Class config = begin_class("WKWebViewConfiguration", "NSObject", []() -> Body* { return new ConfigurationBody; });
  def(config, "init", configuration_init);
  def(config, "userContentController", configuration_controller);
  end_class(config);

  Class message = begin_class("WKScriptMessage", "NSObject", []() -> Body* { return new MessageBody; });
  def(message, "body", message_body);
  def(message, "name", message_name);
  def(message, "webView", message_web_view);
  end_class(message);

  Class navigation = begin_class("WKNavigation", "NSObject");
  end_class(navigation);

  Class view = begin_class("WKWebView", "NSView", []() -> Body* { return new WebViewBody; });
  def(view, "initWithFrame:configuration:", view_init);
  def(view, "loadHTMLString:baseURL:", view_load_html);
  // The completion handler is a block: WebKit's encoding says so.
  class_addMethod(view, sel_registerName("evaluateJavaScript:completionHandler:"), fn_cast<IMP>(view_evaluate),
                  "v@:@@?");
  def(view, "setValue:forKey:", view_set_value);
  end_class(view);
  // Called after every class is registered. It does not wait for the browser, so Chromium's
  // startup overlaps the rest of the program's setup.
  start_chromium_early();
}

// Returns a copy, so the caller can keep iterating while views are made or freed.
std::vector<id> web_views() { return live_views(); }

// A snapshot of what the view recorded. handler_objects are plain ids and are not retained by the
// state.
WebViewState web_view_state(id web_view) {
  auto* b = web_body(web_view);
  WebViewState s;
  s.frame = b->frame;
  s.html = b->html;
  s.loads = b->loads;
  s.scripts = b->scripts;
  s.draws_background = b->draws_background;
  s.autoresizing_mask = b->autoresizing;
  for (auto& [name, handler] : body_of<ControllerBody>(b->controller.get())->handlers) {
    s.handlers.push_back(name);
    s.handler_objects.push_back(handler.get());
  }
  return s;
}

namespace {

// Hands one message to the handler registered under its name, inside a pool, as WebKit does on the
// main thread.
void deliver(id web_view, const std::string& handler_name, const std::string& body_json) {
  // The pool drains the autoreleased message and its body when deliver returns. hold_view keeps
  // the web view alive while the handler runs, because the message does not retain it. A posted
  // name with no registered handler stops the program.
  if (!pthread_main_np()) fail("a script message delivered off the main thread; WebKit delivers on the main thread");
  Pool pool;
  auto* b = web_body(web_view);
  id controller = b->controller.get();
  Ref handler;
  for (auto& [name, h] : body_of<ControllerBody>(controller)->handlers)
    if (name == handler_name) handler = h;
  if (!handler) fail("a page posted to \"" + handler_name + "\", which has no handler");
  auto* m = new MessageBody;
  m->body.set(foundation_from_json(body_json));
  m->name = handler_name;
  m->web_view = web_view;
  id message = autorelease(make("WKScriptMessage", m));
  Ref hold_view(web_view);
  msg(handler.get(), "userContentController:didReceiveScriptMessage:", controller, message);
}

}  // namespace

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void post_page_text(id web_view, std::string_view text, const std::string& handler) {
  deliver(web_view, handler, json_quote(text));
}

// The text is passed on unchecked. If it is not JSON, foundation_from_json stops the program.
void post_page_json(id web_view, std::string_view json, const std::string& handler) {
  deliver(web_view, handler, std::string(json));
}

// Each taken message goes to the live view whose page posted it. A message whose view has already
// been freed matches nothing, is dropped and is not counted.
int deliver_page_messages() {
  int delivered = 0;
  for (auto& m : take_posted_messages()) {
    for (id v : live_views()) {
      if (web_body(v)->page.get() != m.page) continue;
      note("page message " + m.body_json);
      deliver(v, m.handler, m.body_json);
      ++delivered;
      break;
    }
  }
  return delivered;
}

// Returns as soon as a pass delivers something or the deadline has passed. A wake-up that delivers
// nothing loops to wait out the rest. With seconds at 0 or less, pending messages are delivered
// once. For example, with 2 seconds and no posts, it waits 2 seconds, delivers nothing and returns
// 0.
int wait_for_page_messages(double seconds) {
  double deadline = steady_now() + seconds;
  for (;;) {
    int n = deliver_page_messages();
    double left = deadline - steady_now();
    if (n > 0 || left <= 0) return n;
    wait_for_posted_message(left);
  }
}

bool page_key(id web_view, const std::string& key, std::string& error) {
  return web_body(web_view)->page->press_key(key, error);
}
bool page_click(id web_view, const std::string& selector, std::string& error) {
  return web_body(web_view)->page->click(selector, error);
}
bool page_screenshot(id web_view, const std::string& png_path, std::string& error) {
  return web_body(web_view)->page->screenshot(png_path, error);
}

// Later views in creation order overwrite earlier matches. The action splits at the first space:
// "click #go" gives verb "click" and arg "#go", while "state" gives an empty arg.
bool run_page_command(const std::string& title, const std::string& action, std::string& error) {
  // The latest web view in a window of that title.
  id view = nullptr;
  for (id v : live_views()) {
    auto* w = window_body(window_of_view(v));
    if (w && w->title == title) view = v;
  }
  if (!view) {
    error = "no window \"" + title + "\" with a web view";
    return false;
  }
  const auto space = action.find(' ');
  const std::string verb = action.substr(0, space);
  const std::string arg = space == std::string::npos ? "" : action.substr(space + 1);
  WebPage& page = *web_body(view)->page;
  if (verb == "key") return page.press_key(arg, error);
  if (verb == "click") return page.click(arg, error);
  if (verb == "shot") {
    if (!page.screenshot(arg, error)) return false;
    note("page " + title + ": screenshot " + arg);
    return true;
  }
  if (verb == "text") {
    std::string text;
    if (!page.text(arg, text, error)) return false;
    note("page " + title + " " + arg + ": " + text);
    return true;
  }
  if (verb == "post") {
    // Goes straight to the handler named "nk" on this thread, without passing through the page. If
    // there is no such handler, deliver stops the program.
    post_page_text(view, arg, "nk");
    return true;
  }
  if (verb == "state") {
    // Visibility uses the same rule as isVisible. %.0f rounds each coordinate, so a frame of
    // 10.6,20 400x328 is noted as "11,20 400x328".
    auto* w = window_body(window_of_view(view));
    char frame[96];
    std::snprintf(frame, sizeof frame, "%.0f,%.0f %.0fx%.0f", w->frame.origin.x, w->frame.origin.y,
                  w->frame.size.width, w->frame.size.height);
    note("window " + title + ": " + (w->ordered_in && !w->miniaturized ? "visible" : "hidden") + ", " + frame);
    return true;
  }
  error = "unknown page action \"" + verb + "\"";
  return false;
}

}  // namespace macsim
