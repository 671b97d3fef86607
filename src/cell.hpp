// A value that lives on the main thread and is lent out for one event at a time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "messages.hpp"

namespace nk {

[[noreturn]] inline void stop_program(const char* what) {
  say(what);
  std::fflush(stderr);
  std::abort();
}

template <class T>
class MainCell {
 public:
  explicit MainCell(const char* name, T value = T{})
      : name_(name), owner_(std::this_thread::get_id()), value_(std::move(value)) {}
  MainCell(const MainCell&) = delete;
  MainCell& operator=(const MainCell&) = delete;

  class Mut {
   public:
    explicit Mut(MainCell& cell) : cell_(&cell) {}
    // The moved-from guard holds null and releases nothing when it ends.
    Mut(Mut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Mut(const Mut&) = delete;
    Mut& operator=(const Mut&) = delete;
    Mut& operator=(Mut&&) = delete;
    ~Mut() { release(); }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }
    // Gives the value back before the guard ends.
    void release() {
      // Nulling the pointer first makes a second release, or the destructor after one, do nothing;
      // resetting to 0 is right because a writer's lend is exclusive.
      if (cell_) std::exchange(cell_, nullptr)->borrows_ = 0;
    }

   private:
    MainCell* cell_;
  };

  class Ref {
   public:
    explicit Ref(MainCell& cell) : cell_(&cell) {}
    Ref(Ref&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref& operator=(Ref&&) = delete;
    ~Ref() { release(); }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }
    void release() {
      // Each reader takes back only its own share, so borrows_ returns to 0 only when the last Ref
      // is released.
      if (cell_) --std::exchange(cell_, nullptr)->borrows_;
    }

   private:
    MainCell* cell_;
  };

  Mut borrow_mut() {
    check_thread();
    // Any lend at all, for reading or for change, aborts here, so a writer never overlaps anyone.
    if (borrows_ != 0) stop_borrowed();
    borrows_ = -1;
    return Mut(*this);
  }

  Ref borrow() {
    check_thread();
    // Readers stack: two live Refs leave borrows_ at 2, and only a writer's -1 aborts.
    if (borrows_ < 0) stop_borrowed();
    ++borrows_;
    return Ref(*this);
  }

  bool is_borrowed() const { return borrows_ != 0; }

 private:
  void check_thread() const {
    // The temporary string outlives the call, because stop_program never returns within this full
    // expression.
    if (std::this_thread::get_id() != owner_) stop_program((std::string(name_) + " touched off the main thread").c_str());
  }
  [[noreturn]] void stop_borrowed() const { stop_program((std::string(name_) + " already borrowed").c_str()); }

  const char* name_;
  std::thread::id owner_;
  int borrows_ = 0;  // -1 lent for change, n > 0 lent for reading
  T value_;
};

}  // namespace nk
