// The web views' pages in headless Chromium, driven over its debugging pipe (file descriptors 3 and
// 4, one JSON message each, ended by a NUL). One browser serves the process; each web view is one
// page target. A page's window.webkit.messageHandlers.<name>.postMessage reaches a binding whose
// calls a reader thread queues for the main thread. A page that is going away cannot reach the
// binding any more (Chromium drops its calls), so what it posts from then on leaves in one beacon,
// sent after its last unload listener, which the browser hands back here instead of sending. A beacon
// carries at most 64 KB; when the words are more, a second beacon says how many bytes were lost.
#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "macsim/desk.hpp"
#include "web_engine.hpp"

extern char** environ;

namespace macsim {
namespace {

constexpr const char* chromium_path = "/usr/bin/chromium";
constexpr double reply_timeout = 20;
constexpr const char* binding = "__macsimPost";
// Where a page that goes away sends what it posted meanwhile; never leaves the browser.
constexpr const char* leaving_url = "http://macsim.invalid/leaving";
// Where it sends the size of those words instead, when they are more than a beacon carries.
constexpr const char* too_large_url = "http://macsim.invalid/too-large";

std::string base64_encode(std::string_view bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += digits[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    int d = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (d < 0) continue;
    v = v << 6 | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

std::string to_json(const rapidjson::Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return buffer.GetString();
}

class Browser {
 public:
  Browser() { launch(); }

  // Sends one command and waits for its reply; a failure or silence stops the program.
  rapidjson::Document call(const std::string& session, const std::string& method, const std::string& params = "{}") {
    int number = send(session, method, params, false);
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::duration<double>(reply_timeout),
                      [&] { return replies_.count(number) || gone_; }))
      fail("Chromium: no reply to " + method);
    if (!replies_.count(number)) fail("Chromium ended while waiting for " + method);
    std::string text = std::move(replies_[number]);
    replies_.erase(number);
    lock.unlock();
    rapidjson::Document reply;
    reply.Parse(text.c_str(), text.size());
    if (reply.HasMember("error")) fail("Chromium: " + method + " failed: " + to_json(reply["error"]));
    rapidjson::Document result;
    result.CopyFrom(reply["result"], result.GetAllocator());
    return result;
  }

  // Sends one command whose reply nobody waits for (the reader thread may send).
  void send_only(const std::string& session, const std::string& method, const std::string& params) {
    send(session, method, params, true);
  }

  // Loads of a session's page so far (load events seen).
  int loads(const std::string& session) {
    std::lock_guard lock(mutex_);
    return loads_[session];
  }
  void wait_for_load(const std::string& session, int after) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::duration<double>(reply_timeout),
                      [&] { return loads_[session] > after || gone_; }))
      fail("Chromium: the page did not finish loading");
  }

  // From now on the session's page is being replaced: what its next document posts waits until the
  // old one's last messages are in. Returns the count of pages gone so far, for wait_until_gone.
  int begin_leaving(const std::string& session) {
    std::lock_guard lock(mutex_);
    leaving_.insert(session);
    return gone_pages_[session];
  }
  void wait_until_gone(const std::string& session, int after) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::duration<double>(reply_timeout),
                      [&] { return gone_pages_[session] > after || too_large_.count(session) || gone_; }))
      fail("Chromium: the replaced page never finished unloading, so what it posted is lost");
    auto lost = too_large_.find(session);
    if (lost == too_large_.end()) return;
    const std::string bytes = lost->second;
    lock.unlock();
    stop();  // the program ends here; leave no browser and no profile behind
    fail("Chromium: what the replaced page posted as it went is too large for a beacon (" + bytes +
         " bytes, at most 65536), so it is lost");
  }

  void attach(const std::string& session, const void* page) {
    std::lock_guard lock(mutex_);
    pages_[session] = page;
  }
  void detach(const std::string& session) {
    std::lock_guard lock(mutex_);
    pages_.erase(session);
  }

  std::vector<PostedMessage> take() {
    std::lock_guard lock(mutex_);
    std::vector<PostedMessage> out(posted_.begin(), posted_.end());
    posted_.clear();
    return out;
  }
  void wait_for_post(double seconds) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !posted_.empty() || gone_; });
  }

  // False once the browser ended or was stopped at exit.
  bool running() {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !gone_;
  }

  // Ends the browser this process started and removes its profile.
  void stop() {
    pid_t pid;
    {
      std::lock_guard lock(mutex_);
      pid = std::exchange(pid_, 0);
    }
    if (pid > 0) {
      {
        std::lock_guard lock(write_mutex_);  // the reader thread may be answering a beacon
        ::close(std::exchange(to_browser_, -1));
      }
      ::kill(-pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      ::kill(-pid, SIGKILL);  // helpers that outlived the browser
      // They may still be writing into the profile until they are gone.
      for (int i = 0; i < 100 && ::kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }

 private:
  int send(const std::string& session, const std::string& method, const std::string& params, bool ignore_reply) {
    int number;
    {
      std::lock_guard lock(mutex_);
      number = next_id_++;
      if (ignore_reply) ignored_.insert(number);
    }
    std::string message = "{\"id\":" + std::to_string(number) + ",\"method\":" + json_quote(method) +
                          ",\"params\":" + params;
    if (!session.empty()) message += ",\"sessionId\":" + json_quote(session);
    message += "}";
    message.push_back('\0');
    std::lock_guard lock(write_mutex_);
    // A late answer after the browser was stopped at exit has nobody to go to.
    if (ignore_reply && to_browser_ < 0) return number;
    for (std::size_t done = 0; done < message.size();) {
      ssize_t n = ::write(to_browser_, message.data() + done, message.size() - done);
      if (n <= 0) fail("Chromium: the debugging pipe is closed (" + method + ")");
      done += static_cast<std::size_t>(n);
    }
    return number;
  }

  void launch() {
    char dir[] = "/tmp/macsim-chromium-XXXXXX";
    if (!mkdtemp(dir)) fail("Chromium: cannot make a profile folder");
    profile_ = dir;
    int commands[2], events[2];
    if (::pipe(commands) != 0 || ::pipe(events) != 0) fail("Chromium: cannot make pipes");
    // Out of the way of 3 and 4, which the browser gets.
    int command_read = ::fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
    int event_write = ::fcntl(events[1], F_DUPFD_CLOEXEC, 10);
    ::close(commands[0]);
    ::close(events[1]);
    to_browser_ = ::fcntl(commands[1], F_DUPFD_CLOEXEC, 10);
    from_browser_ = ::fcntl(events[0], F_DUPFD_CLOEXEC, 10);
    ::close(commands[1]);
    ::close(events[0]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* log = std::getenv("MACSIM_CHROMIUM_LOG");
    posix_spawn_file_actions_addopen(&actions, 1, log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, command_read, 3);
    posix_spawn_file_actions_adddup2(&actions, event_write, 4);
    std::string profile_flag = "--user-data-dir=" + profile_;
    std::vector<std::string> args = {chromium_path, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                     "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                                     "--mute-audio",
                                     // A replaced page is torn down, as in a web view, never kept for
                                     // going back, and its unload listeners run to the end: in a
                                     // process of its own it could be killed first when slow.
                                     "--disable-features=BackForwardCache", "--disable-site-isolation-trials",
                                     "--renderer-process-limit=1", profile_flag, "--remote-debugging-pipe",
                                     "about:blank"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A process group of its own, so that its helpers end with it.
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attrs, 0);
    // A web view's content runs in processes of the system's own: a library preloaded into the
    // program (a test's fake wall clock) stays out of the browser.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      const std::string_view v = *e;
      if (!v.starts_with("LD_PRELOAD=") && !v.starts_with("FAKETIME")) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, chromium_path, &actions, &attrs, argv.data(), envp.data());
    posix_spawnattr_destroy(&attrs);
    posix_spawn_file_actions_destroy(&actions);
    ::close(command_read);
    ::close(event_write);
    if (rc != 0) fail(std::string("Chromium: cannot start ") + chromium_path + ": " + std::strerror(rc));
    std::thread([this] { read_loop(); }).detach();
  }

  void read_loop() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(from_browser_, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\0')) != std::string::npos;) {
        handle(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    std::lock_guard lock(mutex_);
    gone_ = true;
    cv_.notify_all();
  }

  void handle(std::string text) {
    rapidjson::Document m;
    m.Parse(text.c_str(), text.size());
    if (m.HasParseError() || !m.IsObject()) return;
    if (m.HasMember("method") && std::string(m["method"].GetString()) == "Fetch.requestPaused" &&
        m.HasMember("sessionId")) {
      take_leaving(m["sessionId"].GetString(), m["params"]);
      return;
    }
    std::lock_guard lock(mutex_);
    if (m.HasMember("id") && m["id"].IsInt()) {
      int number = m["id"].GetInt();
      if (ignored_.erase(number)) return;
      replies_[number] = std::move(text);
      cv_.notify_all();
      return;
    }
    if (!m.HasMember("method") || !m.HasMember("sessionId")) return;
    std::string method = m["method"].GetString();
    std::string session = m["sessionId"].GetString();
    const auto& params = m["params"];
    if (method == "Page.loadEventFired") {
      ++loads_[session];
      cv_.notify_all();
    } else if (method == "Runtime.bindingCalled" && std::string(params["name"].GetString()) == binding) {
      auto page = pages_.find(session);
      if (page == pages_.end()) return;
      auto message = posted_message(page->second, params["payload"].GetString());
      if (!message) return;
      // The next page waits behind the last words of the one it replaces.
      (leaving_.count(session) ? held_[session] : posted_).push_back(*message);
      cv_.notify_all();
    } else if (method == "Runtime.exceptionThrown") {
      const auto& details = params["exceptionDetails"];
      std::string what = details.HasMember("exception") && details["exception"].HasMember("description")
                             ? details["exception"]["description"].GetString()
                             : details["text"].GetString();
      note("page error: " + what.substr(0, what.find('\n')));
    }
  }

  // The payload is the handler's name, a line break, then the body as JSON.
  static std::optional<PostedMessage> posted_message(const void* page, std::string_view payload) {
    auto cut = payload.find('\n');
    if (cut == std::string::npos) return std::nullopt;
    return PostedMessage{page, std::string(payload.substr(0, cut)), std::string(payload.substr(cut + 1))};
  }

  // The beacon of a page that went away: a JSON array of payloads. Queued ahead of whatever its
  // successor posted meanwhile; the request itself is answered here and goes nowhere.
  void take_leaving(const std::string& session, const rapidjson::Value& params) {
    const auto& request = params["request"];
    std::string body;
    if (request.HasMember("postDataEntries"))
      for (const auto& entry : request["postDataEntries"].GetArray())
        if (entry.HasMember("bytes")) body += base64_decode(entry["bytes"].GetString());
    if (body.empty() && request.HasMember("postData")) body = request["postData"].GetString();
    {
      std::lock_guard lock(mutex_);
      auto page = pages_.find(session);
      // A closed web view's page goes with its target; nobody waits for its words.
      if (page == pages_.end()) return;
      const std::string url = request["url"].GetString();
      if (url == too_large_url) {
        too_large_[session] = body;
        cv_.notify_all();
      } else if (url == leaving_url) {
        rapidjson::Document payloads;
        payloads.Parse(body.c_str(), body.size());
        if (payloads.HasParseError() || !payloads.IsArray())
          fail("Chromium: a page that went away left words that are no JSON array: " + body);
        for (const auto& payload : payloads.GetArray()) {
          if (!payload.IsString()) fail("Chromium: a page that went away left words that are no text: " + body);
          if (auto message = posted_message(page->second, payload.GetString())) posted_.push_back(*message);
        }
        auto& held = held_[session];
        posted_.insert(posted_.end(), held.begin(), held.end());
        held.clear();
        leaving_.erase(session);
        ++gone_pages_[session];
        cv_.notify_all();
      }
    }
    send_only(session, "Fetch.fulfillRequest",
              "{\"requestId\":" + json_quote(params["requestId"].GetString()) + ",\"responseCode\":204}");
  }

  pid_t pid_ = 0;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string profile_;
  std::mutex mutex_;
  std::mutex write_mutex_;  // one command at a time on the pipe; never held with mutex_
  std::condition_variable cv_;
  int next_id_ = 1;
  bool gone_ = false;
  std::map<int, std::string> replies_;
  std::map<std::string, int> loads_;
  std::map<std::string, const void*> pages_;
  std::deque<PostedMessage> posted_;
  std::set<int> ignored_;                  // commands whose replies nobody waits for
  std::set<std::string> leaving_;          // sessions whose page is being replaced
  std::map<std::string, std::deque<PostedMessage>> held_;  // posted by the replacing page meanwhile
  std::map<std::string, int> gone_pages_;  // pages that went away, per session
  std::map<std::string, std::string> too_large_;  // bytes a page that went away could not send
};

// Started with the first page; never destroyed, so the reader thread outlives nothing it uses.
std::atomic<Browser*> started{nullptr};

Browser& browser() {
  static Browser* b = [] {
    auto* made = new Browser;
    started = made;
    std::atexit([] { browser().stop(); });
    return made;
  }();
  return *b;
}

struct Key {
  const char* name;
  const char* code;
  int key_code;
  const char* text;
};
constexpr Key named_keys[] = {
    {"Escape", "Escape", 27, ""},        {"Enter", "Enter", 13, "\r"},      {"Tab", "Tab", 9, ""},
    {"Backspace", "Backspace", 8, ""},   {" ", "Space", 32, " "},           {"ArrowLeft", "ArrowLeft", 37, ""},
    {"ArrowUp", "ArrowUp", 38, ""},      {"ArrowRight", "ArrowRight", 39, ""}, {"ArrowDown", "ArrowDown", 40, ""},
    {"Home", "Home", 36, ""},            {"End", "End", 35, ""},            {"PageUp", "PageUp", 33, ""},
    {"PageDown", "PageDown", 34, ""},
};

class ChromiumPage : public WebPage {
 public:
  ChromiumPage(double width, double height, const std::vector<std::string>& handlers) {
    Browser& b = browser();
    // A browser window of its own, as each web view has its own NSWindow: a tab behind another tab
    // is hidden and draws no frames, so a screenshot of it never comes back.
    target_ = b.call("", "Target.createTarget", "{\"url\":\"about:blank\",\"newWindow\":true}")["targetId"].GetString();
    session_ = b.call("", "Target.attachToTarget", "{\"targetId\":" + json_quote(target_) + ",\"flatten\":true}")
                   ["sessionId"]
                       .GetString();
    b.attach(session_, this);
    b.call(session_, "Page.enable");
    b.call(session_, "Runtime.enable");
    b.call(session_, "Runtime.addBinding", "{\"name\":" + json_quote(binding) + "}");
    b.call(session_, "Fetch.enable", "{\"patterns\":[{\"urlPattern\":" + json_quote(leaving_url) +
                                          "},{\"urlPattern\":" + json_quote(too_large_url) + "}]}");
    // Only the registered handlers exist, as in WebKit; a body is posted as JSON (undefined as null).
    // Put in place before the page's own scripts, so that its page-hide listener comes first: from
    // then on posts are kept, and one beacon takes them after the last unload listener; the browser
    // refuses one over its limit, and then a small one carries their size in bytes.
    std::string script = "(function(){var bind=window." + std::string(binding) +
                         ";var left=null;function post(p){if(left)left.push(p);else bind(p);}"
                         "addEventListener('pagehide',function(){if(left)return;left=[];"
                         "addEventListener('unload',function(){var w=JSON.stringify(left);"
                         "if(!navigator.sendBeacon(" + json_quote(leaving_url) + ",w))navigator.sendBeacon(" +
                         json_quote(too_large_url) + ",String(new Blob([w]).size));});});var h={};";
    for (auto& name : handlers)
      script += "h[" + json_quote(name) + "]={postMessage:function(b){post(" + json_quote(name + "\n") +
                "+JSON.stringify(b===undefined?null:b));}};";
    script += "window.webkit={messageHandlers:h};})();";
    b.call(session_, "Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_quote(script) + "}");
    b.call(session_, "Emulation.setDeviceMetricsOverride",
           "{\"width\":" + std::to_string(static_cast<int>(width)) + ",\"height\":" +
               std::to_string(static_cast<int>(height)) + ",\"deviceScaleFactor\":1,\"mobile\":false}");
    b.call(session_, "Emulation.setFocusEmulationEnabled", "{\"enabled\":true}");
  }
  ~ChromiumPage() override {
    browser().detach(session_);
    // At exit the browser may be gone before the last windows are released.
    if (browser().running())
      browser().call("", "Target.closeTarget", "{\"targetId\":" + json_quote(target_) + "}");
  }

  void load(const std::string& html) override {
    Browser& b = browser();
    int before = b.loads(session_);
    // The page loaded before says its last words as it goes; they come before anything of the next.
    std::optional<int> gone;
    if (has_page_) gone = b.begin_leaving(session_);
    b.call(session_, "Page.navigate",
           "{\"url\":" + json_quote("data:text/html;charset=utf-8;base64," + base64_encode(html)) + "}");
    b.wait_for_load(session_, before);
    if (gone) b.wait_until_gone(session_, *gone);
    has_page_ = true;
  }

  void evaluate(const std::string& script) override { run(script); }

  void set_transparent(bool transparent) override {
    // What shows through a page without background: the light backdrop material behind the view.
    std::string color = transparent ? "{\"r\":236,\"g\":236,\"b\":238,\"a\":1}" : "{\"r\":255,\"g\":255,\"b\":255,\"a\":1}";
    browser().call(session_, "Emulation.setDefaultBackgroundColorOverride", "{\"color\":" + color + "}");
  }

  bool press_key(const std::string& combination, std::string& error) override {
    // Modifiers before the key: "Meta+w", "Shift+Tab".
    int modifiers = 0;
    std::string key = combination;
    for (auto [prefix, bit] : {std::pair{"Alt+", 1}, {"Control+", 2}, {"Meta+", 4}, {"Shift+", 8}}) {
      std::string p = prefix;
      if (key.size() > p.size() && key.starts_with(p)) {
        modifiers |= bit;
        key.erase(0, p.size());
      }
    }
    Key k{};
    std::string code, text;
    for (const Key& named : named_keys)
      if (key == named.name) k = named;
    if (k.name) {
      code = k.code;
      text = k.text;
    } else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
      char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      code = std::isdigit(static_cast<unsigned char>(upper)) ? std::string("Digit") + upper : std::string("Key") + upper;
      k.key_code = upper;
      text = key;
    } else {
      error = "unknown key \"" + combination + "\"";
      return false;
    }
    if (modifiers & (2 | 4)) text.clear();  // a shortcut types nothing
    std::string common = ",\"modifiers\":" + std::to_string(modifiers) + ",\"key\":" + json_quote(key) +
                         ",\"code\":" + json_quote(code) + ",\"windowsVirtualKeyCode\":" + std::to_string(k.key_code);
    std::string down = text.empty() ? "{\"type\":\"rawKeyDown\"" : "{\"type\":\"keyDown\",\"text\":" + json_quote(text);
    browser().call(session_, "Input.dispatchKeyEvent", down + common + "}");
    browser().call(session_, "Input.dispatchKeyEvent", "{\"type\":\"keyUp\"" + common + "}");
    return true;
  }

  bool click(const std::string& selector, std::string& error) override {
    std::string probe = "(function(){var e=document.querySelector(" + json_quote(selector) +
                        ");if(!e)return null;e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
                        "return [r.left+r.width/2,r.top+r.height/2];})()";
    rapidjson::Document result = run(probe);
    const auto& value = result["result"];
    if (!value.HasMember("value") || !value["value"].IsArray()) {
      error = "no element matches \"" + selector + "\"";
      return false;
    }
    std::string at = ",\"x\":" + std::to_string(value["value"][0].GetDouble()) +
                     ",\"y\":" + std::to_string(value["value"][1].GetDouble());
    Browser& b = browser();
    b.call(session_, "Input.dispatchMouseEvent", "{\"type\":\"mouseMoved\"" + at + "}");
    b.call(session_, "Input.dispatchMouseEvent",
           "{\"type\":\"mousePressed\",\"button\":\"left\",\"buttons\":1,\"clickCount\":1" + at + "}");
    b.call(session_, "Input.dispatchMouseEvent",
           "{\"type\":\"mouseReleased\",\"button\":\"left\",\"buttons\":0,\"clickCount\":1" + at + "}");
    return true;
  }

  bool screenshot(const std::string& png_path, std::string& error) override {
    rapidjson::Document shot = browser().call(session_, "Page.captureScreenshot", "{\"format\":\"png\"}");
    std::string bytes = base64_decode(shot["data"].GetString());
    std::error_code ec;
    auto parent = std::filesystem::path(png_path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::ofstream out(png_path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      error = "cannot write " + png_path;
      return false;
    }
    return true;
  }

  bool text(const std::string& selector, std::string& out, std::string& error) override {
    rapidjson::Document result = run("(function(){var e=document.querySelector(" + json_quote(selector) +
                                     ");return e?e.textContent.replace(/\\s+/g,' ').trim():null;})()");
    const auto& value = result["result"];
    if (!value.HasMember("value") || !value["value"].IsString()) {
      error = "no element matches \"" + selector + "\"";
      return false;
    }
    out = value["value"].GetString();
    return true;
  }

 private:
  rapidjson::Document run(const std::string& script) {
    rapidjson::Document result = browser().call(
        session_, "Runtime.evaluate", "{\"expression\":" + json_quote(script) + ",\"returnByValue\":true}");
    if (result.HasMember("exceptionDetails")) {
      const auto& details = result["exceptionDetails"];
      std::string what = details.HasMember("exception") && details["exception"].HasMember("description")
                             ? details["exception"]["description"].GetString()
                             : details["text"].GetString();
      note("page error: " + what.substr(0, what.find('\n')));
    }
    return result;
  }

  std::string target_;
  std::string session_;
  bool has_page_ = false;  // a page of ours, not the first blank one
};

}  // namespace

void start_chromium_early() {
  if (chromium_chosen()) browser();
}

bool chromium_chosen() {
  const char* web = std::getenv("MACSIM_WEB");
  if (!web || !*web) return false;
  if (std::string(web) != "chromium") fail(std::string("MACSIM_WEB: unknown engine \"") + web + "\"");
  return true;
}

std::unique_ptr<WebPage> make_chromium_page(double width, double height, const std::vector<std::string>& handlers) {
  return std::make_unique<ChromiumPage>(width, height, handlers);
}

std::vector<PostedMessage> take_posted_messages() {
  Browser* b = started;
  return b ? b->take() : std::vector<PostedMessage>{};
}

void wait_for_posted_message(double seconds) {
  if (Browser* b = started) b->wait_for_post(seconds);
  else std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace macsim
