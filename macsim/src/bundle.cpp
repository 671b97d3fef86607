// NSBundle (the main bundle, bundles at a path, loading them) and a stand-in of the update
// framework's classes, made known to the runtime when a bundle that holds them is loaded.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "foundation.hpp"
#include "state.hpp"

namespace macsim {
namespace {

// Each NSBundle object's own state. For the main bundle `path` stays empty and its path is worked
// out from the executable; every other bundle keeps the folder it was made with.
struct BundleBody : Body {
  std::string path;
  bool main = false;
};

// Builds the main bundle on the first call only, through a function-local static initialized once.
// Every later call returns that same object. It is not autoreleased, so it lasts as long as the
// process.
id bundle_main(id, SEL) {
  static id bundle = [] {
    auto* b = new BundleBody;
    b->main = true;
    return make("NSBundle", b);
  }();
  return bundle;
}
std::string folder_of_executable() {
  std::string exe = executable_path();
  // Cuts at the last slash, so "/opt/app/run" gives "/opt/app". Without any slash, rfind answers
  // npos and substr(0, npos) keeps the whole string.
  return exe.substr(0, exe.rfind('/'));
}
id bundle_path(id self, SEL) {
  auto* b = body_of<BundleBody>(self);
  return ns_string(b->main ? folder_of_executable() : b->path);
}
id bundle_exe(id self, SEL) {
  if (!body_of<BundleBody>(self)->main) fail("NSBundle executablePath is simulated for the main bundle only");
  return ns_string(executable_path());
}
id bundle_frameworks(id self, SEL) {
  if (!body_of<BundleBody>(self)->main) fail("NSBundle privateFrameworksPath is simulated for the main bundle only");
  // Answers nil when the desk sets no private frameworks path.
  const auto& path = desk().private_frameworks_path;
  return path ? ns_string(*path) : nullptr;
}
id bundle_with_path(id, SEL, id path) {
  if (!path) fail("NSBundle bundleWithPath: with nil");
  std::string text = utf8(path);
  std::error_code error;
  // A missing path, a file, or a filesystem error all answer nil; the error_code overload keeps
  // them from throwing. The bundle made below is autoreleased, unlike the main bundle.
  if (!std::filesystem::is_directory(text, error)) return nullptr;
  auto* b = new BundleBody;
  b->path = text;
  return autorelease(make("NSBundle", b));
}

void register_updater_classes();

// Only a non-main bundle whose path equals, as a plain string, the path of a desk bundle marked
// `loads` succeeds. So "/a/b" and "/a/b/" differ. A bundle with the updater controller defines the
// updater classes before YES is answered. Loading again logs again but defines nothing new.
BOOL bundle_load(id self, SEL) {
  auto* b = body_of<BundleBody>(self);
  const auto& bundles = desk().bundles;
  auto it = std::find_if(bundles.begin(), bundles.end(), [&](const LoadableBundle& l) { return l.path == b->path; });
  if (b->main || it == bundles.end() || !it->loads) return NO;
  if (it->has_updater_controller) register_updater_classes();
  log_call("bundle loaded");
  note("bundle loaded: " + b->path);
  return YES;
}

// The update framework's stand-in.
struct ControllerBody : Body {
  // `self` is the object this body belongs to, set by the initializer. `info` is what
  // updater_controllers reports.
  id self = nullptr;
  UpdaterControllerInfo info;
  // Removes the body from controllers(), so the list never keeps a destroyed body.
  ~ControllerBody() override;
};
struct AppcastItemBody : Body {
  std::optional<std::string> display_version;
};
struct UserUpdateStateBody : Body {
  bool user_initiated = false;
};

// Every initialized, still-living controller, oldest first. It is never freed, so destructors
// running at process exit still find it.
std::vector<ControllerBody*>& controllers() {
  static auto* c = new std::vector<ControllerBody*>;
  return *c;
}
ControllerBody::~ControllerBody() { std::erase(controllers(), this); }

// Records the arguments and appends the body, which makes this controller the newest one that
// driver_delegate calls.
id controller_init(id self, SEL, BOOL start, id updater_delegate, id user_driver_delegate) {
  auto* b = body_of<ControllerBody>(self);
  b->self = self;
  b->info.started = start;
  b->info.has_updater_delegate = updater_delegate != nullptr;
  b->info.user_driver_delegate = user_driver_delegate;
  controllers().push_back(b);
  log_call("updater controller made");
  return self;
}
// Only the three-argument initializer is simulated; plain init stops the program.
id controller_plain_init(id, SEL) {
  fail("SPUStandardUpdaterController init: the program makes it with initWithStartingUpdater:updaterDelegate:"
       "userDriverDelegate:");
}
// Counts calls in info.checks; the sender argument is not used.
void controller_check(id self, SEL, id) {
  ++body_of<ControllerBody>(self)->info.checks;
  note("updater: check for updates");
}

id item_display_version(id self, SEL) {
  auto& v = body_of<AppcastItemBody>(self)->display_version;
  return v ? ns_string(*v) : nullptr;
}
BOOL state_user_initiated(id self, SEL) { return body_of<UserUpdateStateBody>(self)->user_initiated; }

// call_once defines the three classes a single time, however many bundles with the controller are
// loaded.
void register_updater_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    Class c = begin_class("SPUStandardUpdaterController", "NSObject", []() -> Body* { return new ControllerBody; });
    def(c, "initWithStartingUpdater:updaterDelegate:userDriverDelegate:", controller_init);
    def(c, "init", controller_plain_init);
    def(c, "checkForUpdates:", controller_check);
    end_class(c);

    Class item = begin_class("SUAppcastItem", "NSObject", []() -> Body* { return new AppcastItemBody; });
    def(item, "displayVersionString", item_display_version);
    end_class(item);

    Class state = begin_class("SPUUserUpdateState", "NSObject", []() -> Body* { return new UserUpdateStateBody; });
    def(state, "userInitiated", state_user_initiated);
    end_class(state);
  });
}

// The user driver's delegate of the newest controller; the framework calls it on the main thread.
id driver_delegate() {
  // back() is the most recently initialized controller still alive.
  if (controllers().empty()) fail("the update framework has no controller to call from");
  if (pthread_main_np() != 1) fail("the update framework calls its delegate on the main thread");
  return controllers().back()->info.user_driver_delegate;
}

// Each call of the framework is an event of its own.
template <class F>
void in_pool(F f) {
  // Objects autoreleased inside f are released when `pool` ends at the close of this scope.
  Pool pool;
  f();
}

}  // namespace

// Copies of each living controller's info, oldest first.
std::vector<UpdaterControllerInfo> updater_controllers() {
  std::vector<UpdaterControllerInfo> out;
  for (ControllerBody* b : controllers()) out.push_back(b->info);
  return out;
}

// Answers false when the delegate lacks the method; responds is checked first so the message is
// only sent where it is implemented.
bool updater_asks_gentle_reminders() {
  id d = driver_delegate();
  const char* s = "supportsGentleScheduledUpdateReminders";
  return responds(d, s) && msg<BOOL>(d, s);
}

// The item and state are autoreleased into the pool, so they are released once the call returns
// unless the delegate keeps them. YES is passed as the first argument.
void updater_will_show_update(std::optional<std::string> display_version, bool user_initiated) {
  id d = driver_delegate();
  in_pool([&] {
    auto* item_body = new AppcastItemBody;
    item_body->display_version = std::move(display_version);
    id item = autorelease(make("SUAppcastItem", item_body));
    auto* state_body = new UserUpdateStateBody;
    state_body->user_initiated = user_initiated;
    id state = autorelease(make("SPUUserUpdateState", state_body));
    const char* s = "standardUserDriverWillHandleShowingUpdate:forUpdate:state:";
    if (responds(d, s)) msg(d, s, BOOL(YES), item, state);
  });
}

// The item carries no display version.
void updater_user_attention() {
  id d = driver_delegate();
  in_pool([&] {
    id item = autorelease(make("SUAppcastItem", new AppcastItemBody));
    const char* s = "standardUserDriverDidReceiveUserAttentionForUpdate:";
    if (responds(d, s)) msg(d, s, item);
  });
}

void updater_session_ends() {
  id d = driver_delegate();
  in_pool([&] {
    const char* s = "standardUserDriverWillFinishUpdateSession";
    if (responds(d, s)) msg(d, s);
  });
}

// mainBundle and bundleWithPath: are class methods; the other four are instance methods.
void boot_bundle() {
  Class b = begin_class("NSBundle", "NSObject", []() -> Body* { return new BundleBody; });
  def_class(b, "mainBundle", bundle_main);
  def_class(b, "bundleWithPath:", bundle_with_path);
  def(b, "bundlePath", bundle_path);
  def(b, "executablePath", bundle_exe);
  def(b, "privateFrameworksPath", bundle_frameworks);
  def(b, "load", bundle_load);
  end_class(b);
}

}  // namespace macsim
