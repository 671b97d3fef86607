// Process entry: everything happens inside the application's event loop.
#include "app.hpp"

int main() {
  nk::run_app();
  return 0;
}
