// A counting malloc for the benchmarks, loaded into a process with
// LD_PRELOAD. Every call of malloc, calloc, realloc, aligned_alloc,
// posix_memalign and memalign adds one to a 64-bit counter in the file that
// HUSHKEY_ALLOC_COUNTER names (at least 8 bytes, mapped shared), so that the
// benchmark reads a running process's count without asking it anything.
// The memory itself comes from the C library's own allocator; calls made
// before the file is mapped are not counted.
//
//   LD_PRELOAD=libhushkey-alloc-counter.so HUSHKEY_ALLOC_COUNTER=/tmp/count ./program
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uint64_t>* counter = nullptr;

inline void Count() {
  if (counter != nullptr) {
    counter->fetch_add(1, std::memory_order_relaxed);
  }
}

// Runs when the library is loaded, before the program's main.
__attribute__((constructor)) void MapCounter() {
  const char* path = std::getenv("HUSHKEY_ALLOC_COUNTER");
  if (path == nullptr) {
    return;
  }
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  void* mapped = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped != MAP_FAILED) {
    counter = static_cast<std::atomic<std::uint64_t>*>(mapped);
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  Count();
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* memory = __libc_memalign(alignment, size);
  if (memory == nullptr) {
    return ENOMEM;
  }
  *result = memory;
  return 0;
}

}  // extern "C"
