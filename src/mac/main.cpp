// Process entry: everything happens inside the application's event loop.
#include "app.hpp"

int main() {
  // A second copy on the same data file would overwrite the first one's records: it quits at once.
  if (!nk::claim_data_file()) return 0;
  nk::run_app();
  return 0;
}
