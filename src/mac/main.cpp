// Process entry: everything happens inside the application's event loop.
#include <signal.h>

#include "app.hpp"
#include "files.hpp"
#include "system.hpp"

int main() {
  // A file-size limit (ulimit -f) would kill the program halfway through writing a temporary file;
  // ignored, the write fails, the save says so and removes what it wrote.
  ::signal(SIGXFSZ, SIG_IGN);
  // Before any file is opened: a closed standard descriptor would go to the next file opened, the
  // lock file, and every message would be written into it.
  if (!nk::open_standard_descriptors(nk::null_device_path())) return 1;
  // A second copy on the same data file would overwrite the first one's records: it quits at once.
  if (!nk::claim_data_file()) return 0;
  nk::run_app();
  return 0;
}
