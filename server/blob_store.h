// A content-addressed store of file contents in a folder: each blob is named by the lower-case
// hexadecimal SHA-256 of its bytes (blobs/ab/abcdef...). Blobs are written to a temporary file,
// flushed to stable storage and renamed into place, and the folders that gained an entry are
// flushed too, so a blob that exists is complete and a committed blob survives a power cut.
// PutMissing stores many blobs at the price of about two flushes: their files are flushed side
// by side, then their folders, and the file system commits concurrent flushes together.
// Thread-safe: writers are independent and renames are atomic; the same content written twice
// yields one blob.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "server/side_by_side.h"

namespace vq::server {

struct BlobInfo {
  std::string hash;
  int64_t size = 0;
};

class BlobStore {
 public:
  // Opens the store rooted at `dir`, creating its folders (mode 0700). Every file operation goes
  // through `fs`, which must outlive the store.
  static Result<std::unique_ptr<BlobStore>> Open(std::string dir,
                                                 platform::FileSystem& fs = platform::FileSystem::Default());

  // Streams bytes into a temporary file while hashing them; Commit moves the file into the
  // store. Dropping an uncommitted writer removes its temporary file.
  class Writer {
   public:
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Error Append(std::string_view data);
    int64_t size() const { return size_; }
    Result<BlobInfo> Commit();

   private:
    friend class BlobStore;
    // Commit in its steps, so that many writers can flush side by side: Flush makes the bytes
    // durable, Place renames the file into the store and names the folders whose entry lists
    // must be flushed for the rename to last (the store's own folder too when the blob's folder
    // is new).
    Error Flush();
    struct Placed {
      std::string folder;
      bool new_folder = false;
    };
    Result<Placed> Place();

    Writer(BlobStore& store, std::unique_ptr<platform::WritableFile> file)
        : store_(store), file_(std::move(file)) {}
    BlobStore& store_;
    std::unique_ptr<platform::WritableFile> file_;
    platform::Sha256 sha_;
    int64_t size_ = 0;
    std::string hash_;  // set by Flush
    bool committed_ = false;
  };

  Result<std::unique_ptr<Writer>> NewWriter();
  Result<BlobInfo> Put(std::string_view data);
  // Stores `data`, whose hash is `hash`, unless that blob is already there.
  Error PutIfMissing(const std::string& hash, std::string_view data);
  // PutIfMissing of many blobs, made durable together: when it returns ok every one of them is
  // on stable storage. On error some may be stored, each of them whole.
  struct Content {
    std::string hash;
    std::string_view data;
  };
  Error PutMissing(const std::vector<Content>& blobs);
  Result<std::string> Read(const std::string& hash) const;
  // Whether the blob is stored. Only "not there" answers false: a blob that cannot be looked at
  // is an error, never taken for a missing one.
  Result<bool> Has(const std::string& hash) const;
  // Every stored blob, in no particular order (temporary files are not blobs).
  struct Stored {
    std::string hash;
    int64_t size = 0;
    int64_t mtime_ns = 0;  // when it was written
  };
  Result<std::vector<Stored>> List() const;
  Error Remove(const std::string& hash);

  // Removes the temporary files last written to before `before_ns`: writes that never finished
  // (the process stopped before its writer could clean up). A write in progress keeps its file
  // fresh with every append.
  struct Removed {
    int64_t files = 0;
    int64_t bytes = 0;
  };
  Result<Removed> RemoveTemporariesBefore(int64_t before_ns);

  // The file holding the blob (which may not exist); `hash` must be 64 hexadecimal digits.
  std::string PathOf(const std::string& hash) const;

 private:
  BlobStore(std::string dir, platform::FileSystem& fs, size_t flushers)
      : dir_(std::move(dir)), fs_(fs), flushers_(flushers) {}
  std::string dir_;
  platform::FileSystem& fs_;
  SideBySide flushers_;
};

// Whether `s` is 64 lower-case hexadecimal digits.
bool IsContentHash(std::string_view s);

}  // namespace vq::server
