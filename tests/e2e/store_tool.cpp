// kivo-e2e-store: moves the workspace document between the application's store in a data
// directory and a stand-alone document file, for the end-to-end test (run only while the
// application is closed: the store is locked while it is open).
//   kivo-e2e-store export DATA_DIR FILE   writes the stored document (snapshot and changes) to FILE
//   kivo-e2e-store import DATA_DIR FILE   makes FILE the store's snapshot; FILE must hold every
//                                         stored change (an export with further changes on top)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "runtime/doc/document.h"
#include "runtime/ui/persist.h"

namespace {

kivo::Result<kivo_ui::persist::Handle> open_store(const std::string& dir) {
  kivo_ui::persist::Request request;
  request.app_id = "kivo-e2e-store";
  request.data_dir = dir;
  return kivo_ui::persist::open(request);
}

int fail(const std::string& message) {
  std::cerr << "kivo-e2e-store: " << message << "\n";
  return 1;
}

int export_document(const std::string& dir, const std::string& file) {
  auto store = open_store(dir);
  if (!store.ok()) return fail(store.error().message);
  auto doc = kivo::doc::Document::load(store.value()->initial_bytes());
  if (!doc.ok()) return fail("the stored document does not load: " + doc.error().message);
  auto bytes = doc.value().save();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) return fail("cannot write " + file);
  return 0;
}

int import_document(const std::string& dir, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file);
  kivo_ui::persist::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = kivo::doc::Document::load(bytes);
  if (!doc.ok()) return fail(file + " is not a document: " + doc.error().message);
  auto store = open_store(dir);
  if (!store.ok()) return fail(store.error().message);
  if (auto status = store.value()->compact(bytes); !status.ok()) return fail(status.error().message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (argc == 4 && command == "export") return export_document(argv[2], argv[3]);
  if (argc == 4 && command == "import") return import_document(argv[2], argv[3]);
  std::cerr << "usage: kivo-e2e-store export|import DATA_DIR FILE\n";
  return 2;
}
