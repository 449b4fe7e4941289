#include "platform/posix/stat_batch.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace vq::platform {

namespace {

FileInfo InfoOfStatx(const struct statx& st) {
  FileInfo info;
  info.type = TypeOfMode(st.stx_mode);
  info.size = static_cast<int64_t>(st.stx_size);
  info.mtime_ns = static_cast<int64_t>(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
  info.mode = st.stx_mode & 07777;
  return info;
}

// What lstat says, asked one entry at a time.
int LstatOne(int dirfd, DirEntryInfo& entry) {
  struct stat st;
  if (::fstatat(dirfd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  entry.info = InfoOf(st);
  return 0;
}

StatFailure OneByOne(int dirfd, std::vector<DirEntryInfo>& entries, size_t from) {
  for (size_t i = from; i < entries.size(); ++i) {
    if (int err = LstatOne(dirfd, entries[i]); err != 0) return {i, err};
  }
  return {entries.size(), 0};
}

// One io_uring instance that stats. Each request carries its own copy of the name and its own
// result buffer, owned here, so that nothing the kernel may still be reading or writing is
// ever freed while a request is in flight.
class StatRing {
 public:
  static constexpr unsigned kEntries = 128;

  // A ring, or none when io_uring is missing, refused, or cannot stat.
  static std::unique_ptr<StatRing> Make() {
    io_uring_params params{};
    const int fd = static_cast<int>(::syscall(__NR_io_uring_setup, kEntries, &params));
    if (fd < 0) return nullptr;
    std::unique_ptr<StatRing> ring(new StatRing(fd));
    if (!ring->Map(params) || !ring->Stats()) return nullptr;

    return ring;
  }

  ~StatRing() {
    if (sqes_map_ != MAP_FAILED) ::munmap(sqes_map_, sqes_size_);
    if (cq_ != MAP_FAILED) ::munmap(cq_, cq_size_);
    if (sq_ != MAP_FAILED) ::munmap(sq_, sq_size_);
    ::close(fd_);
  }
  StatRing(const StatRing&) = delete;
  StatRing& operator=(const StatRing&) = delete;

  // Stats the entries into their infos, recording failed ones in `failed` (index, errno).
  // False when the ring broke down: `*stopped` is then the first entry it did not finish,
  // and the entries from there on are left to the caller, while `*in_flight` says whether
  // the kernel may still hold requests of this ring (it must then never be freed).
  bool Run(int dirfd, std::vector<DirEntryInfo>& entries, std::vector<StatFailure>& failed, size_t* stopped,
           bool* in_flight) {
    size_t next = 0;
    unsigned free_count = kEntries, pending = 0;
    for (unsigned s = 0; s < kEntries; ++s) free_[s] = s;
    *in_flight = false;
    while (next < entries.size() || pending > 0) {
      unsigned tail = *sq_tail_;
      while (next < entries.size() && free_count > 0) {
        const unsigned slot = free_[--free_count];
        Request& req = requests_[slot];
        req.entry = next;
        const std::string& name = entries[next].name;
        std::memcpy(req.name, name.c_str(), std::min(name.size() + 1, sizeof req.name));
        req.name[sizeof req.name - 1] = '\0';
        const unsigned at = tail & sq_mask_;
        io_uring_sqe& sqe = sqes_[at];
        std::memset(&sqe, 0, sizeof sqe);
        sqe.opcode = IORING_OP_STATX;
        sqe.fd = dirfd;
        sqe.addr = reinterpret_cast<uintptr_t>(req.name);
        sqe.len = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
        sqe.statx_flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;  // as fstatat asks
        sqe.off = reinterpret_cast<uintptr_t>(&req.result);
        sqe.user_data = slot;
        sq_array_[at] = at;
        ++tail;
        ++next;
        ++pending;
      }
      __atomic_store_n(sq_tail_, tail, __ATOMIC_RELEASE);
      const unsigned unsent = tail - __atomic_load_n(sq_head_, __ATOMIC_ACQUIRE);
      const long got = ::syscall(__NR_io_uring_enter, fd_, unsent, pending, IORING_ENTER_GETEVENTS, nullptr, 0);
      if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
        // Requests the kernel took are still its own; those it did not take never will be.
        const unsigned sent = pending - (tail - __atomic_load_n(sq_head_, __ATOMIC_ACQUIRE));
        *in_flight = sent > 0 && Harvest(entries, failed, &free_count, &pending) < sent;
        *stopped = FirstUnfinished(entries.size(), free_count);
        return false;
      }
      Harvest(entries, failed, &free_count, &pending);
    }
    return true;
  }

 private:
  struct Request {
    size_t entry = 0;
    struct statx result;
    char name[NAME_MAX + 1];
  };

  explicit StatRing(int fd) : fd_(fd), requests_(new Request[kEntries]), free_(new unsigned[kEntries]) {}

  bool Map(const io_uring_params& p) {
    sq_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cq_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
    sq_ =
        ::mmap(nullptr, sq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
    cq_ =
        ::mmap(nullptr, cq_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_CQ_RING);
    sqes_map_ =
        ::mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
    if (sq_ == MAP_FAILED || cq_ == MAP_FAILED || sqes_map_ == MAP_FAILED || p.sq_entries < kEntries)
      return false;
    sqes_ = static_cast<io_uring_sqe*>(sqes_map_);
    auto at = [](void* base, uint32_t off) {
      return reinterpret_cast<unsigned*>(static_cast<char*>(base) + off);
    };
    sq_head_ = at(sq_, p.sq_off.head);
    sq_tail_ = at(sq_, p.sq_off.tail);
    sq_mask_ = *at(sq_, p.sq_off.ring_mask);
    sq_array_ = at(sq_, p.sq_off.array);
    cq_head_ = at(cq_, p.cq_off.head);
    cq_tail_ = at(cq_, p.cq_off.tail);
    cq_mask_ = *at(cq_, p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(static_cast<char*>(cq_) + p.cq_off.cqes);
    return true;
  }

  // Whether this kernel's io_uring knows the stat request.
  bool Stats() const {
    constexpr unsigned kOps = 256;
    alignas(io_uring_probe) unsigned char buf[sizeof(io_uring_probe) + kOps * sizeof(io_uring_probe_op)] = {};
    auto* probe = reinterpret_cast<io_uring_probe*>(buf);
    if (::syscall(__NR_io_uring_register, fd_, IORING_REGISTER_PROBE, probe, kOps) < 0) return false;
    return probe->ops_len > IORING_OP_STATX &&
           (probe->ops[IORING_OP_STATX].flags & IO_URING_OP_SUPPORTED) != 0;
  }

  // Takes the finished requests off the completion queue; returns how many.
  unsigned Harvest(std::vector<DirEntryInfo>& entries, std::vector<StatFailure>& failed, unsigned* free_count,
                   unsigned* pending) {
    unsigned head = *cq_head_, count = 0;
    const unsigned tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
    for (; head != tail; ++head, ++count) {
      const io_uring_cqe& cqe = cqes_[head & cq_mask_];
      const auto slot = static_cast<unsigned>(cqe.user_data);
      Request& req = requests_[slot];
      if (cqe.res == 0) {
        entries[req.entry].info = InfoOfStatx(req.result);
      } else {
        failed.push_back({req.entry, -cqe.res});
      }
      free_[(*free_count)++] = slot;
      --*pending;
    }
    __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
    return count;
  }

  // The lowest entry handed to a request that has not finished, or `end` when all have.
  size_t FirstUnfinished(size_t end, unsigned free_count) const {
    std::unique_ptr<bool[]> idle(new bool[kEntries]());
    for (unsigned i = 0; i < free_count; ++i) idle[free_[i]] = true;
    size_t first = end;
    for (unsigned s = 0; s < kEntries; ++s) {
      if (!idle[s]) first = std::min(first, requests_[s].entry);
    }
    return first;
  }

  const int fd_;
  void* sq_ = MAP_FAILED;
  void* cq_ = MAP_FAILED;
  void* sqes_map_ = MAP_FAILED;
  size_t sq_size_ = 0, cq_size_ = 0, sqes_size_ = 0;
  unsigned *sq_head_ = nullptr, *sq_tail_ = nullptr, *sq_array_ = nullptr;
  unsigned *cq_head_ = nullptr, *cq_tail_ = nullptr;
  unsigned sq_mask_ = 0, cq_mask_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  io_uring_cqe* cqes_ = nullptr;
  std::unique_ptr<Request[]> requests_;
  std::unique_ptr<unsigned[]> free_;
};

// Rings kept for the next folder, so that a walk sets up a ring per lister thread once.
class RingPool {
 public:
  std::unique_ptr<StatRing> Take() {
    {
      std::lock_guard lock(mu_);
      if (!rings_.empty()) {
        std::unique_ptr<StatRing> ring = std::move(rings_.back());
        rings_.pop_back();
        return ring;
      }
    }
    if (unusable_.load(std::memory_order_relaxed)) return nullptr;
    std::unique_ptr<StatRing> ring = StatRing::Make();
    if (!ring) unusable_ = true;
    return ring;
  }

  void Give(std::unique_ptr<StatRing> ring) {
    std::lock_guard lock(mu_);
    if (rings_.size() < kKept) rings_.push_back(std::move(ring));
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex mu_;
  std::vector<std::unique_ptr<StatRing>> rings_;
  std::atomic<bool> unusable_{false};
};

RingPool& Pool() {
  static RingPool* pool = new RingPool();  // never destroyed: threads may stat while the process exits
  return *pool;
}

// Folders smaller than this are stat'ed one by one: a batch costs more than it saves there.
constexpr size_t kBatchFrom = 4;

}  // namespace

FileType TypeOfMode(uint32_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.type = TypeOfMode(st.st_mode);
  info.size = st.st_size;
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.mode = st.st_mode & 07777;
  return info;
}

StatFailure LstatEntries(int dirfd, std::vector<DirEntryInfo>& entries) {
  return LstatEntries(dirfd, entries, entries.size() >= kBatchFrom ? StatWay::kBatched : StatWay::kOneByOne);
}

StatFailure LstatEntries(int dirfd, std::vector<DirEntryInfo>& entries, StatWay way) {
  std::unique_ptr<StatRing> ring = way == StatWay::kBatched ? Pool().Take() : nullptr;
  if (!ring) return OneByOne(dirfd, entries, 0);
  std::vector<StatFailure> failed;
  size_t stopped = entries.size();
  bool in_flight = false;
  if (ring->Run(dirfd, entries, failed, &stopped, &in_flight)) {
    Pool().Give(std::move(ring));
  } else if (in_flight) {
    (void)ring.release();  // the kernel may still write into it
  }
  // A request that failed is asked again the plain way, so the error (or a success, when the
  // ring's worker met a passing condition) is exactly what lstat says.
  StatFailure first{entries.size(), 0};
  for (const StatFailure& f : failed) {
    if (f.index >= first.index) continue;
    if (int err = LstatOne(dirfd, entries[f.index]); err != 0) first = {f.index, err};
  }
  if (stopped < first.index) {
    StatFailure rest = OneByOne(dirfd, entries, stopped);
    if (rest.index < first.index) first = rest;
  }
  return first;
}

bool CanBatchStats() {
  std::unique_ptr<StatRing> ring = Pool().Take();
  if (!ring) return false;
  Pool().Give(std::move(ring));
  return true;
}

}  // namespace vq::platform
