// NSMenu and NSMenuItem, and what a person does with a menu: open it, look at it, choose an entry.
#include "state.hpp"

namespace macsim {
namespace {

MenuBody* menu_body(id m) { return body_of<MenuBody>(m); }
MenuItemBody* item_body(id i) { return body_of<MenuItemBody>(i); }

id menu_init(id self, SEL) { return self; }
id menu_init_title(id self, SEL, id title) {
  menu_body(self)->title = utf8(title);
  return self;
}
void menu_set_delegate(id self, SEL, id d) { menu_body(self)->delegate = d; }
id menu_delegate(id self, SEL) { return menu_body(self)->delegate; }
// Each item's back-pointer is cleared before the list empties, so the items can be added to a menu
// again; menu_add refuses any item whose back-pointer is set.
void menu_remove_all(id self, SEL) {
  for (const Ref& i : menu_body(self)->items) item_body(i.get())->menu = nullptr;
  menu_body(self)->items.clear();
}
void menu_add(id self, SEL, id item) {
  // An item belongs to one menu at a time: adding it again, even to the same menu, stops the
  // program.
  if (item_body(item)->menu) fail("NSMenu addItem: the item is already in another menu");
  item_body(item)->menu = self;
  menu_body(self)->items.add(item);
}
void menu_set_autoenables(id self, SEL, BOOL on) { menu_body(self)->autoenables = on; }
BOOL menu_autoenables(id self, SEL) { return menu_body(self)->autoenables; }
long menu_count(id self, SEL) { return static_cast<long>(menu_body(self)->items.size()); }
id menu_item_at(id self, SEL, long i) {
  auto& items = menu_body(self)->items;
  // Negative and past-the-end indexes both stop the program, before at() could throw.
  if (i < 0 || static_cast<std::size_t>(i) >= items.size()) fail("NSMenu itemAtIndex: out of range");
  return items.at(static_cast<std::size_t>(i));
}

// A separator has no title, action or key and is never enabled, so pick and describe_menu pass
// over it.
id item_separator(id, SEL) {
  auto* b = new MenuItemBody;
  b->separator = true;
  b->enabled = false;
  return autorelease(make("NSMenuItem", b));
}
// AppKit raises on a nil title or key equivalent; here it stops the program.
id item_init(id self, SEL, id title, SEL action, id key) {
  if (!title) fail("-[NSMenuItem initWithTitle:action:keyEquivalent:]: nil title");
  if (!key) fail("-[NSMenuItem initWithTitle:action:keyEquivalent:]: nil key equivalent");
  // The title and key are copied as UTF-8, so changing the passed strings later leaves the item
  // unchanged.
  auto* b = item_body(self);
  b->title = utf8(title);
  b->action = action;
  b->key = utf8(key);
  return self;
}
void item_set_target(id self, SEL, id t) { item_body(self)->target = t; }
id item_target(id self, SEL) { return item_body(self)->target; }
void item_set_tag(id self, SEL, long tag) { item_body(self)->tag = tag; }
long item_tag(id self, SEL) { return item_body(self)->tag; }
void item_set_enabled(id self, SEL, BOOL on) { item_body(self)->enabled = on; }
BOOL item_enabled(id self, SEL) { return item_body(self)->enabled; }
void item_set_state(id self, SEL, long s) { item_body(self)->state = s; }
long item_state(id self, SEL) { return item_body(self)->state; }
void item_set_key(id self, SEL, id key) {
  if (!key) fail("-[NSMenuItem setKeyEquivalent:]: nil key equivalent");
  item_body(self)->key = utf8(key);
}
void item_set_mask(id self, SEL, unsigned long mask) { item_body(self)->modifiers = mask; }
void item_set_submenu(id self, SEL, id menu) { item_body(self)->submenu.set(menu); }
id item_submenu(id self, SEL) { return item_body(self)->submenu.get(); }
id item_title(id self, SEL) { return ns_string(item_body(self)->title); }
BOOL item_is_separator(id self, SEL) { return item_body(self)->separator; }

// The delegate may rebuild the menu here, so callers read the items only after this call. A nil
// menu, or a delegate that does not answer menuNeedsUpdate:, is skipped.
void send_needs_update(id menu) {
  id d = menu ? menu_body(menu)->delegate : nullptr;
  if (responds(d, "menuNeedsUpdate:")) msg(d, "menuNeedsUpdate:", menu);
}

}  // namespace

void boot_menus() {
  Class m = begin_class("NSMenu", "NSObject", []() -> Body* { return new MenuBody; });
  def(m, "init", menu_init);
  def(m, "initWithTitle:", menu_init_title);
  def(m, "setDelegate:", menu_set_delegate);
  def(m, "delegate", menu_delegate);
  def(m, "removeAllItems", menu_remove_all);
  def(m, "addItem:", menu_add);
  def(m, "setAutoenablesItems:", menu_set_autoenables);
  def(m, "autoenablesItems", menu_autoenables);
  def(m, "numberOfItems", menu_count);
  def(m, "itemAtIndex:", menu_item_at);
  end_class(m);

  Class i = begin_class("NSMenuItem", "NSObject", []() -> Body* { return new MenuItemBody; });
  def_class(i, "separatorItem", item_separator);
  def(i, "initWithTitle:action:keyEquivalent:", item_init);
  def(i, "setTarget:", item_set_target);
  def(i, "target", item_target);
  def(i, "setTag:", item_set_tag);
  def(i, "tag", item_tag);
  def(i, "setEnabled:", item_set_enabled);
  def(i, "isEnabled", item_enabled);
  def(i, "setState:", item_set_state);
  def(i, "state", item_state);
  def(i, "setKeyEquivalent:", item_set_key);
  def(i, "setKeyEquivalentModifierMask:", item_set_mask);
  def(i, "setSubmenu:", item_set_submenu);
  def(i, "submenu", item_submenu);
  def(i, "title", item_title);
  def(i, "isSeparatorItem", item_is_separator);
  end_class(i);
}

// A recursive snapshot: each item with a submenu carries that submenu's lines, nested one level
// per submenu.
std::vector<MenuLine> menu_lines(id menu) {
  std::vector<MenuLine> out;
  auto* mb = menu_body(menu);
  if (!mb) return out;
  for (auto& r : mb->items) {
    auto* b = item_body(r.get());
    MenuLine l;
    l.title = b->title;
    l.separator = b->separator;
    l.enabled = b->enabled;
    l.state = b->state;
    l.tag = b->tag;
    l.key = b->key;
    l.modifiers = b->modifiers;
    l.has_action = b->action != nullptr;
    l.has_target = b->target != nullptr;
    l.has_submenu = static_cast<bool>(b->submenu);
    if (b->submenu) l.submenu = menu_lines(b->submenu.get());
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<MenuLine> track_status_menu(double seconds) {
  note_input();
  // The tracking state spans the whole call, including the run-loop wait.
  MenuTracking tracking;
  std::vector<MenuLine> lines;
  {
    // The pool drains before the run loop turns, so whatever showing the menu autoreleased is gone
    // by then.
    Pool pool;
    id menu = status_menu();
    send_needs_update(menu);
    lines = menu_lines(menu);
    note("menu shown:\n" + describe_menu(lines, 1));
  }
  // A zero or negative time returns at once without turning the run loop.
  if (seconds > 0) run_loop_until(loop_now() + seconds);
  return lines;
}

std::vector<MenuLine> open_status_menu() { return track_status_menu(0); }

namespace {

// Walks the path one title per level. At each level the delegate is asked to update, and the first
// non-separator entry with exactly that title is taken. For {"View", "Zoom"}, level 0 finds View,
// shown becomes "View" and the walk moves into View's submenu; level 1 finds Zoom, shown becomes
// "View > Zoom", and item is set. A missing or disabled entry is noted and gives false; a middle
// entry without a submenu gives false silently.
bool find_entry(const std::vector<std::string>& path, Ref& item, std::string& shown) {
  Pool pool;
  id menu = status_menu();
  if (!menu || path.empty()) return false;
  // Keeps the top menu referenced while the delegate's updates run.
  Ref hold(menu);
  for (std::size_t level = 0; level < path.size(); ++level) {
    send_needs_update(menu);
    if (level == 0) note("menu shown:\n" + describe_menu(menu_lines(menu), 1));
    id found = nullptr;
    for (auto& r : menu_body(menu)->items) {
      auto* b = item_body(r.get());
      if (!b->separator && b->title == path[level]) {
        found = r.get();
        break;
      }
    }
    if (!found || !item_body(found)->enabled) {
      note("pick: no enabled entry \"" + path[level] + "\"");
      return false;
    }
    shown += (level ? " > " : "") + path[level];
    if (level + 1 < path.size()) {
      menu = item_body(found)->submenu.get();
      if (!menu) return false;
      continue;
    }
    // Held in the caller's Ref, so the item outlives the pool this function drains on return.
    item.set(found);
    return true;
  }
  return false;
}

}  // namespace

bool pick(const std::vector<std::string>& path, double tracking_seconds) {
  // The click that opens the menu and the walk through it are one event, the action another; the
  // action arrives once the menu has closed.
  note_input();
  Ref item;
  std::string shown;
  {
    // Tracking ends at this block's close, before the action is sent, so the action arrives with
    // the menu closed.
    MenuTracking tracking;
    if (!find_entry(path, item, shown)) return false;
    if (tracking_seconds > 0) run_loop_until(loop_now() + tracking_seconds);
  }
  auto* b = item_body(item.get());
  // Both an action and a target are required: an entry with a nil target is never sent anywhere.
  if (!b->action || !b->target) {
    note("pick: \"" + shown + "\" does nothing");
    return false;
  }
  note("pick: " + shown);
  // This pool drains whatever the action autoreleases.
  Pool pool;
  msg(b->target, sel_getName(b->action), item.get());
  return true;
}

std::string describe_menu(const std::vector<MenuLine>& lines, int depth) {
  std::string out;
  // Two spaces per depth level. For example, "Quit" with key "q" and the command flag at depth 1
  // renders as "    Quit   [⌘q]": two spaces of indent, two for the empty check column, then the
  // title.
  std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (auto& l : lines) {
    if (l.separator) {
      out += indent + "----\n";
      continue;
    }
    out += indent + (l.state == NSControlStateValueOn ? "✓ " : "  ") + l.title;
    if (!l.key.empty()) {
      std::string mods;
      // The modifiers are always written in the order ⌃⌥⇧⌘, whatever order the flags were set in.
      if (l.modifiers & NSEventModifierFlagControl) mods += "⌃";
      if (l.modifiers & NSEventModifierFlagOption) mods += "⌥";
      if (l.modifiers & NSEventModifierFlagShift) mods += "⇧";
      if (l.modifiers & NSEventModifierFlagCommand) mods += "⌘";
      out += "   [" + mods + (l.key == " " ? std::string("Space") : l.key) + "]";
    }
    if (!l.enabled) out += "   (disabled)";
    out += "\n";
    // Submenus are written beneath their item, one level deeper.
    if (l.has_submenu) out += describe_menu(l.submenu, depth + 1);
  }
  return out;
}

}  // namespace macsim
