// q5util for C++20: a header-only interface over the C one in q5util.h.
//
// - Owning, move-only types for the handles: q5::chained_list, q5::fifo,
//   q5::log_file and q5::debug_log. Each releases its handle once, in its
//   destructor; a moved-from object holds no handle, and every call on it
//   behaves like the C call with a null handle.
// - std::span / std::string_view overloads for the coding functions.
// - The status codes as enums (q5::list_status, q5::fifo_status,
//   q5::hamming_result, q5::sequence_status, q5::dir_status,
//   q5::lock_wait), each with q5::to_string().
// - q5::result<T, E>, a small stand-in for std::expected (which g++ 12 does
//   not offer in C++20), for the calls that report a status.
//
// Every member calls the C function of the same job; nothing here keeps
// state of its own. Creation fails with std::bad_alloc (lists, queues,
// switched-off debug logs) or q5::create_error (log files) from a
// constructor, or with an empty std::optional from the static make().
#ifndef Q5UTIL_HPP
#define Q5UTIL_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "q5util.h"

namespace q5 {

// ---- result<T, E> ------------------------------------------------------------

template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(E error) : error_(std::move(error)) {}
  constexpr const E& error() const noexcept { return error_; }

 private:
  E error_;
};

// Thrown by result::value() when the result holds an error.
template <class E>
class bad_result_access : public std::exception {
 public:
  explicit bad_result_access(E error) : error_(std::move(error)) {}
  const E& error() const noexcept { return error_; }
  const char* what() const noexcept override { return "q5::result holds an error"; }

 private:
  E error_;
};

// Either a value of T or an error of E, like std::expected<T, E>.
template <class T, class E>
class [[nodiscard]] result {
 public:
  using value_type = T;
  using error_type = E;

  constexpr result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  constexpr result(unexpected<E> error) : state_(std::in_place_index<1>, error.error()) {}

  constexpr bool has_value() const noexcept { return state_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  constexpr T& value() & {
    check();
    return std::get<0>(state_);
  }
  constexpr const T& value() const& {
    check();
    return std::get<0>(state_);
  }
  constexpr T&& value() && {
    check();
    return std::get<0>(std::move(state_));
  }
  constexpr T& operator*() & noexcept { return *std::get_if<0>(&state_); }
  constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&state_); }
  constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&state_)); }
  constexpr T* operator->() noexcept { return std::get_if<0>(&state_); }
  constexpr const T* operator->() const noexcept { return std::get_if<0>(&state_); }

  // The error; only meaningful when has_value() is false.
  constexpr const E& error() const noexcept { return *std::get_if<1>(&state_); }

  template <class U>
  constexpr T value_or(U&& other) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(other));
  }

 private:
  constexpr void check() const {
    if (!has_value()) throw bad_result_access<E>(error());
  }
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  constexpr result() noexcept = default;
  constexpr result(unexpected<E> error) : error_(error.error()) {}

  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void value() const {
    if (error_) throw bad_result_access<E>(*error_);
  }
  constexpr const E& error() const noexcept { return *error_; }

 private:
  std::optional<E> error_;
};

// Thrown by the log_file and debug_log constructors when the C call returned
// no handle (the cause is in the system event log).
class create_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

// Lengths of the C interface are 32-bit; a longer span cannot be passed.
inline uint32_t length32(std::size_t size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("q5util: block longer than 4 GiB - 1 bytes");
  }
  return static_cast<uint32_t>(size);
}
// Room in a caller's buffer: more than 32 bits can express is still room.
inline uint32_t room32(std::size_t size) noexcept {
  return size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(size);
}
inline const unsigned char* uchars(std::span<const std::byte> bytes) noexcept {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}
inline unsigned char* uchars(std::span<std::byte> bytes) noexcept {
  return reinterpret_cast<unsigned char*>(bytes.data());
}
inline std::span<const std::byte> bytes_of(std::string_view text) noexcept {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace detail

// ---- Status codes ------------------------------------------------------------

enum class list_status : uint32_t {
  no_error = CHNLIST_NO_ERROR,
  memory_error = CHNLIST_MEMORY_ERROR,
  invalid_parameter = CHNLIST_INVALID_PARAMETER,
};

enum class fifo_status : uint32_t {
  no_error = FIFO_NO_ERROR,
  invalid_parameter = FIFO_INVALID_PARAMETER,
  full = FIFO_FULL,
  not_enough_memory = FIFO_NOT_ENOUGH_MEMORY,
  empty = FIFO_EMPTY,
  invalid_data = FIFO_INVALID_DATA,
};

enum class hamming_result : unsigned char {
  uncorrectable = HAMMING_UNCORRECTABLE,
  no_error = HAMMING_NO_ERROR,
  corrected = HAMMING_CORRECTED,
};

// Results of the pseudo-random family: sequences, randomizing, sequence logs.
enum class sequence_status : int {
  no_error = PSEUDORANDOM_NO_ERROR,
  invalid_parameter = PSEUDORANDOM_INVALID_PARAMETER,
  buffer_too_small = PSEUDORANDOM_BUFFER_TOO_SMALL,
  sequence_too_short = PSEUDORANDOM_SEQUENCE_TOO_SHORT,
  not_enough_memory = PSEUDORANDOM_NOT_ENOUGH_MEMORY,
};

enum class dir_status : int {
  created = DIR_CREATED,
  not_enough_memory = DIR_NOT_ENOUGH_MEMORY,
  not_found = DIR_NOT_FOUND,
  access_denied = DIR_ACCESS_DENIED,
  read_only = DIR_READ_ONLY,
  exists = DIR_EXISTS,
  not_a_directory = DIR_NOT_A_DIRECTORY,
  invalid_path = DIR_INVALID_PATH,
  path_too_long = DIR_PATH_TOO_LONG,
};

// Result of taking a log file's lock.
enum class lock_wait : uint32_t {
  taken = 0,
  timeout = 258,
  failed = 0xFFFFFFFFu,
};

// The library's own texts of the container codes (what ...GetLastError copies).
constexpr std::string_view to_string(list_status status) noexcept {
  switch (status) {
    case list_status::no_error: return "No error";
    case list_status::memory_error: return "Memory allocation error";
    case list_status::invalid_parameter: return "Invalid parameter";
  }
  return "Unknown status";
}

constexpr std::string_view to_string(fifo_status status) noexcept {
  switch (status) {
    case fifo_status::no_error: return "No error registered";
    case fifo_status::invalid_parameter: return "Invalid parameter";
    case fifo_status::full: return "Fifo is full. Can not add new item.";
    case fifo_status::not_enough_memory: return "Not enough memory";
    case fifo_status::empty: return "Fifo is empty. Can not get new item.";
    case fifo_status::invalid_data: return "The data is invalid in the fifo.";
  }
  return "Unknown status";
}

// The other families have codes only; these texts describe them.
constexpr std::string_view to_string(hamming_result status) noexcept {
  switch (status) {
    case hamming_result::uncorrectable: return "uncorrectable code byte";
    case hamming_result::no_error: return "no error";
    case hamming_result::corrected: return "one bit corrected";
  }
  return "unknown result";
}

constexpr std::string_view to_string(sequence_status status) noexcept {
  switch (status) {
    case sequence_status::no_error: return "no error";
    case sequence_status::invalid_parameter: return "invalid parameter";
    case sequence_status::buffer_too_small: return "buffer too small for the sequence";
    case sequence_status::sequence_too_short: return "sequence shorter than the data";
    case sequence_status::not_enough_memory: return "not enough memory";
  }
  return "unknown result";
}

constexpr std::string_view to_string(dir_status status) noexcept {
  switch (status) {
    case dir_status::created: return "created";
    case dir_status::not_enough_memory: return "not enough memory";
    case dir_status::not_found: return "not found";
    case dir_status::access_denied: return "access denied";
    case dir_status::read_only: return "read-only directory";
    case dir_status::exists: return "directory exists";
    case dir_status::not_a_directory: return "not a directory";
    case dir_status::invalid_path: return "invalid path";
    case dir_status::path_too_long: return "path too long";
  }
  return "unknown status";
}

constexpr std::string_view to_string(lock_wait status) noexcept {
  switch (status) {
    case lock_wait::taken: return "lock taken";
    case lock_wait::timeout: return "time-out";
    case lock_wait::failed: return "wait failed";
  }
  return "unknown result";
}

// ---- Chained list ------------------------------------------------------------

// A doubly linked list of byte blocks (not locked: one thread at a time).
// Blocks given as spans or strings are copied; insert_*_ref keeps the
// caller's pointer instead (stored with size 0, never touched by the list).
class chained_list {
 public:
  // A node handle with its list; empty (operator bool false) at the ends.
  class node {
   public:
    constexpr node() noexcept = default;
    constexpr node(ChnList list, ChnListNode handle) noexcept : list_(list), node_(handle) {}

    ChnListNode get() const noexcept { return node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }
    friend bool operator==(const node& a, const node& b) noexcept { return a.node_ == b.node_; }

    // The stored pointer: the node's own copy, or the caller's pointer for a
    // node stored by reference. Null for a copy that could not be allocated.
    void* pointer() const noexcept { return ChnListGetPtr(list_, node_); }
    // Size of the node's own copy; 0 for a node stored by reference.
    uint32_t size() const noexcept { return ChnListGetSize(list_, node_); }
    bool is_reference() const noexcept { return size() == 0; }
    // The node's own bytes (empty for a reference or a failed copy).
    std::span<std::byte> bytes() const noexcept {
      void* p = pointer();
      return p == nullptr ? std::span<std::byte>() : std::span<std::byte>(static_cast<std::byte*>(p), size());
    }
    std::string_view text() const noexcept {
      const auto b = bytes();
      return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    node next() const noexcept { return {list_, ChnListNext(list_, node_)}; }
    node previous() const noexcept { return {list_, ChnListPrevious(list_, node_)}; }

   private:
    ChnList list_ = nullptr;
    ChnListNode node_ = nullptr;
  };

  // Bidirectional iteration over the nodes; end() is the empty node.
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = node;
    using difference_type = std::ptrdiff_t;
    using pointer = const node*;
    using reference = const node&;

    iterator() noexcept = default;
    iterator(ChnList list, node current) noexcept : list_(list), current_(current) {}

    reference operator*() const noexcept { return current_; }
    pointer operator->() const noexcept { return &current_; }
    iterator& operator++() noexcept {
      current_ = current_.next();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Stepping back from end() reaches the last node.
    iterator& operator--() noexcept {
      current_ = current_ ? current_.previous() : node(list_, ChnListLast(list_));
      return *this;
    }
    iterator operator--(int) noexcept {
      iterator before = *this;
      --*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.current_ == b.current_;
    }

   private:
    ChnList list_ = nullptr;
    node current_;
  };
  using const_iterator = iterator;

  // Creates a list; throws std::bad_alloc when the C call returns none.
  chained_list() : list_(ChnListCreate()) {
    if (list_ == nullptr) throw std::bad_alloc();
  }
  // Takes ownership of a handle from ChnListCreate (or null).
  explicit chained_list(ChnList adopted) noexcept : list_(adopted) {}
  static std::optional<chained_list> make() noexcept {
    ChnList handle = ChnListCreate();
    if (handle == nullptr) return std::nullopt;
    return chained_list(handle);
  }

  chained_list(chained_list&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  chained_list& operator=(chained_list&& other) noexcept {
    if (this != &other) {
      ChnListDestroy(list_);
      list_ = std::exchange(other.list_, nullptr);
    }
    return *this;
  }
  chained_list(const chained_list&) = delete;
  chained_list& operator=(const chained_list&) = delete;
  ~chained_list() { ChnListDestroy(list_); }

  ChnList get() const noexcept { return list_; }
  // Gives up ownership: the caller destroys the handle.
  ChnList release() noexcept { return std::exchange(list_, nullptr); }
  explicit operator bool() const noexcept { return list_ != nullptr; }

  uint32_t size() const noexcept { return ChnListGetCount(list_); }
  bool empty() const noexcept { return size() == 0; }
  node front() const noexcept { return {list_, ChnListFirst(list_)}; }
  node back() const noexcept { return {list_, ChnListLast(list_)}; }
  iterator begin() const noexcept { return {list_, front()}; }
  iterator end() const noexcept { return {list_, node(list_, nullptr)}; }

  // Copies the block in after `pos` (an empty node: at the end).
  result<node, list_status> insert_after(node pos, std::span<const std::byte> block) {
    return added(ChnListAddAfter(list_, pos.get(), block.data(), detail::length32(block.size())));
  }
  result<node, list_status> insert_after(node pos, std::string_view block) {
    return insert_after(pos, detail::bytes_of(block));
  }
  // Copies the block in before `pos` (an empty node: at the start).
  result<node, list_status> insert_before(node pos, std::span<const std::byte> block) {
    return added(ChnListAddBefore(list_, pos.get(), block.data(), detail::length32(block.size())));
  }
  result<node, list_status> insert_before(node pos, std::string_view block) {
    return insert_before(pos, detail::bytes_of(block));
  }
  // Stores the caller's pointer itself; the list never reads or frees it.
  result<node, list_status> insert_after_ref(node pos, const void* pointer) noexcept {
    return added(ChnListAddAfter(list_, pos.get(), pointer, 0));
  }
  result<node, list_status> insert_before_ref(node pos, const void* pointer) noexcept {
    return added(ChnListAddBefore(list_, pos.get(), pointer, 0));
  }
  result<node, list_status> push_back(std::span<const std::byte> block) { return insert_after({}, block); }
  result<node, list_status> push_back(std::string_view block) { return insert_after({}, block); }
  result<node, list_status> push_front(std::span<const std::byte> block) { return insert_before({}, block); }
  result<node, list_status> push_front(std::string_view block) { return insert_before({}, block); }

  // Overwrites a node's bytes in place. The node's size never changes, so
  // `block` must hold exactly pos.size() bytes; any other length is refused
  // with invalid_parameter before the C call, which would read pos.size().
  result<void, list_status> assign(node pos, std::span<const std::byte> block) noexcept {
    if (pos && block.size() != pos.size()) return unexpected(list_status::invalid_parameter);
    return done(ChnListChangeData(list_, pos.get(), block.data()));
  }
  result<void, list_status> assign(node pos, std::string_view block) noexcept {
    return assign(pos, detail::bytes_of(block));
  }
  result<void, list_status> erase(node pos) noexcept { return done(ChnListDel(list_, pos.get())); }

  // The code of the most recent failure (no_error when none failed yet).
  list_status last_error() const noexcept {
    return static_cast<list_status>(ChnListGetLastError(list_, nullptr, 0));
  }
  // The library's text of that code.
  std::string last_error_text() const {
    std::array<char, 128> text{};
    ChnListGetLastError(list_, text.data(), static_cast<uint32_t>(text.size()));
    return text.data();
  }

 private:
  result<node, list_status> added(ChnListNode added_node) const noexcept {
    if (added_node == nullptr) return unexpected(failure());
    return node(list_, added_node);
  }
  result<void, list_status> done(int ok) const noexcept {
    if (ok == 0) return unexpected(failure());
    return {};
  }
  // A failure on a list that recorded none (null handle) counts as invalid.
  list_status failure() const noexcept {
    return list_ == nullptr ? list_status::invalid_parameter : last_error();
  }

  ChnList list_ = nullptr;
};

// ---- FIFO queue --------------------------------------------------------------

// A queue of byte blocks with a byte budget, shared by threads. It meets
// BasicLockable: std::lock_guard<q5::fifo> holds its re-entrant lock.
class fifo {
 public:
  // A queue that accepts blocks while fewer than `capacity` bytes are queued.
  explicit fifo(uint32_t capacity) : fifo_(FifoCreate(capacity)) {
    if (fifo_ == nullptr) throw std::bad_alloc();
  }
  explicit fifo(Fifo adopted) noexcept : fifo_(adopted) {}
  static std::optional<fifo> make(uint32_t capacity) noexcept {
    Fifo handle = FifoCreate(capacity);
    if (handle == nullptr) return std::nullopt;
    return fifo(handle);
  }

  fifo(fifo&& other) noexcept : fifo_(std::exchange(other.fifo_, nullptr)) {}
  fifo& operator=(fifo&& other) noexcept {
    if (this != &other) {
      FifoDestroy(fifo_);
      fifo_ = std::exchange(other.fifo_, nullptr);
    }
    return *this;
  }
  fifo(const fifo&) = delete;
  fifo& operator=(const fifo&) = delete;
  ~fifo() { FifoDestroy(fifo_); }

  Fifo get() const noexcept { return fifo_; }
  Fifo release() noexcept { return std::exchange(fifo_, nullptr); }
  explicit operator bool() const noexcept { return fifo_ != nullptr; }

  // Queues a copy of the block.
  result<void, fifo_status> push(std::span<const std::byte> block) {
    return done(FifoAddItem(fifo_, block.data(), detail::length32(block.size())));
  }
  result<void, fifo_status> push(std::string_view block) { return push(detail::bytes_of(block)); }
  // Queues the caller's pointer itself (0 bytes of the budget).
  result<void, fifo_status> push_ref(const void* pointer) noexcept {
    return done(FifoAddItem(fifo_, pointer, 0));
  }
  // Takes the oldest block whole into `buffer`; the number of bytes taken.
  result<uint32_t, fifo_status> pop(std::span<std::byte> buffer) noexcept {
    uint32_t taken = 0;
    if (FifoGetItem(fifo_, buffer.data(), detail::room32(buffer.size()), &taken) == 0) {
      return unexpected(failure());
    }
    return taken;
  }
  // Takes `wanted` bytes (fewer when fewer are queued) across blocks.
  result<uint32_t, fifo_status> read(uint32_t wanted, std::span<std::byte> buffer) noexcept {
    uint32_t taken = 0;
    if (FifoGetData(fifo_, wanted, buffer.data(), detail::room32(buffer.size()), &taken) == 0) {
      return unexpected(failure());
    }
    return taken;
  }
  // As many bytes as fit into `buffer`.
  result<uint32_t, fifo_status> read(std::span<std::byte> buffer) noexcept {
    return read(detail::room32(buffer.size()), buffer);
  }
  // Discards every block; false for a queue without its list.
  bool flush() noexcept { return FifoFlush(fifo_) != 0; }

  // Number of queued blocks and of queued bytes.
  uint32_t size() const noexcept { return FifoGetCount(fifo_); }
  bool empty() const noexcept { return size() == 0; }
  uint32_t bytes() const noexcept { return FifoGetBufferSize(fifo_); }

  void lock() noexcept { FifoLock(fifo_); }
  void unlock() noexcept { FifoUnlock(fifo_); }

  fifo_status last_error() const noexcept {
    return static_cast<fifo_status>(FifoGetLastError(fifo_, nullptr, 0));
  }
  std::string last_error_text() const {
    std::array<char, 128> text{};
    FifoGetLastError(fifo_, text.data(), static_cast<uint32_t>(text.size()));
    return text.data();
  }

 private:
  result<void, fifo_status> done(int ok) const noexcept {
    if (ok == 0) return unexpected(failure());
    return {};
  }
  fifo_status failure() const noexcept {
    return fifo_ == nullptr ? fifo_status::invalid_parameter : last_error();
  }

  Fifo fifo_ = nullptr;
};

// ---- Log file and debug log --------------------------------------------------

enum class log_flags : uint32_t {
  none = 0,
  to_file = LOG_TO_FILE,
  to_console = LOG_TO_CONSOLE,
};
constexpr log_flags operator|(log_flags a, log_flags b) noexcept {
  return static_cast<log_flags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr log_flags operator&(log_flags a, log_flags b) noexcept {
  return static_cast<log_flags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// How a log file writes its lines. An empty path means "debug.log" in the
// current directory; an empty application name leaves that column out.
struct log_options {
  std::string app;
  uint32_t timeout_ms = 5000;  // wait for the file's lock; 0xFFFFFFFF: no limit
  log_flags flags = log_flags::to_file;
  bool time_stamp = true;
};

// A log handle that owns nothing: what log_file and debug_log hand out.
// A null handle writes nothing (write() returns false).
class log_ref {
 public:
  constexpr log_ref() noexcept = default;
  constexpr explicit log_ref(LogFile handle) noexcept : log_(handle) {}

  LogFile get() const noexcept { return log_; }
  explicit operator bool() const noexcept { return log_ != nullptr; }

  // Appends one line; false when it was not written (see Log in q5util.h).
  bool write(std::string_view text) const { return write({}, text); }
  bool write(std::string_view label, std::string_view text) const {
    const std::string l(label), t(text);
    return Log(log_, l.c_str(), t.c_str()) != 0;
  }
  // Takes the lock shared by every writer of this path in every process.
  lock_wait lock() const noexcept {
    return log_ == nullptr ? lock_wait::failed : static_cast<lock_wait>(LogLock(log_));
  }
  // Gives it back; false when nobody held it.
  bool unlock() const noexcept { return log_ != nullptr && LogUnlock(log_) != 0; }

 protected:
  LogFile log_ = nullptr;
};

// Appends lines to one log file (opened and closed for every line).
class log_file : public log_ref {
 public:
  // Throws q5::create_error when the C call returns no handle.
  explicit log_file(std::string_view path, const log_options& options = {})
      : log_ref(create(path, options)) {
    if (log_ == nullptr) throw create_error("q5::log_file: could not create the log file handle");
  }
  explicit log_file(LogFile adopted) noexcept : log_ref(adopted) {}
  static std::optional<log_file> make(std::string_view path, const log_options& options = {}) {
    LogFile handle = create(path, options);
    if (handle == nullptr) return std::nullopt;
    return log_file(handle);
  }

  log_file(log_file&& other) noexcept : log_ref(std::exchange(other.log_, nullptr)) {}
  log_file& operator=(log_file&& other) noexcept {
    if (this != &other) {
      LogDestroy(log_);
      log_ = std::exchange(other.log_, nullptr);
    }
    return *this;
  }
  log_file(const log_file&) = delete;
  log_file& operator=(const log_file&) = delete;
  ~log_file() { LogDestroy(log_); }

  LogFile release() noexcept { return std::exchange(log_, nullptr); }

 private:
  static LogFile create(std::string_view path, const log_options& options) {
    const std::string p(path);
    return LogCreate(p.c_str(), options.app.c_str(), options.timeout_ms,
                     static_cast<uint32_t>(options.flags), options.time_stamp ? 1 : 0);
  }
};

// A log file behind an on/off switch set at creation. Switched off it owns
// no log file, and writing through it writes nothing.
class debug_log {
 public:
  // Throws std::bad_alloc or q5::create_error when the C call returns none.
  debug_log(std::string_view path, bool enabled, const log_options& options = {})
      : log_(create(path, enabled, options)) {
    if (log_ == nullptr) {
      if (!enabled) throw std::bad_alloc();
      throw create_error("q5::debug_log: could not create the debug log");
    }
  }
  explicit debug_log(DbgLog adopted) noexcept : log_(adopted) {}
  static std::optional<debug_log> make(std::string_view path, bool enabled,
                                       const log_options& options = {}) {
    DbgLog handle = create(path, enabled, options);
    if (handle == nullptr) return std::nullopt;
    return debug_log(handle);
  }

  debug_log(debug_log&& other) noexcept : log_(std::exchange(other.log_, nullptr)) {}
  debug_log& operator=(debug_log&& other) noexcept {
    if (this != &other) {
      DbgLogDestroy(log_);
      log_ = std::exchange(other.log_, nullptr);
    }
    return *this;
  }
  debug_log(const debug_log&) = delete;
  debug_log& operator=(const debug_log&) = delete;
  ~debug_log() { DbgLogDestroy(log_); }

  // The record itself (its chBuffer is the caller's scratch area).
  DbgLog get() const noexcept { return log_; }
  DbgLog release() noexcept { return std::exchange(log_, nullptr); }
  explicit operator bool() const noexcept { return log_ != nullptr; }

  bool enabled() const noexcept { return log_ != nullptr && log_->bEnabled != 0; }
  // The owned log file; a null log_ref when switched off.
  log_ref log() const noexcept { return log_ref(log_ == nullptr ? nullptr : log_->pLog); }
  bool write(std::string_view text) const { return log().write(text); }
  bool write(std::string_view label, std::string_view text) const { return log().write(label, text); }

 private:
  static DbgLog create(std::string_view path, bool enabled, const log_options& options) {
    const std::string p(path);
    return DbgLogCreate(p.c_str(), options.app.c_str(), options.timeout_ms,
                        static_cast<uint32_t>(options.flags), options.time_stamp ? 1 : 0,
                        enabled ? 1 : 0);
  }

  DbgLog log_ = nullptr;
};

// ---- Hamming 8/4 -------------------------------------------------------------

struct hamming_decoded {
  hamming_result result;
  unsigned char nibble;  // 0xFF when uncorrectable
};

// The code byte of the low four bits of `nibble`.
inline unsigned char hamming_encode(unsigned char nibble) noexcept { return HammingEncoder(nibble); }
inline hamming_decoded hamming_decode(unsigned char code) noexcept {
  unsigned char nibble = 0;
  const unsigned char r = HammingDecoder(code, &nibble);
  return {static_cast<hamming_result>(r), nibble};
}

// Encodes `data` into 2 * data.size() code bytes at the start of `code`.
// False when refused: empty data, too little room, or lengths beyond the
// C call's 16 bits (data of 32,768 bytes or more).
inline bool hamming_encode(std::span<const std::byte> data, std::span<std::byte> code) noexcept {
  constexpr std::size_t limit = std::numeric_limits<uint16_t>::max();
  if (data.size() > limit) return false;
  const auto room = static_cast<uint16_t>(code.size() > limit ? limit : code.size());
  return HammingEncodeBuffer(detail::uchars(data), static_cast<uint16_t>(data.size()),
                             detail::uchars(code), room) != 0;
}
inline bool hamming_encode(std::string_view data, std::span<std::byte> code) noexcept {
  return hamming_encode(detail::bytes_of(data), code);
}
// Decodes `code` into (code.size() + 1) / 2 bytes at the start of `data`,
// correcting single bit errors; false when refused or at an uncorrectable
// byte (the bytes before it are decoded).
inline bool hamming_decode(std::span<const std::byte> code, std::span<std::byte> data) noexcept {
  constexpr std::size_t limit = std::numeric_limits<uint16_t>::max();
  if (code.size() > limit) return false;
  const auto room = static_cast<uint16_t>(data.size() > limit ? limit : data.size());
  return HammingDecodeBuffer(detail::uchars(code), static_cast<uint16_t>(code.size()),
                             detail::uchars(data), room) != 0;
}

// The two exported tables.
inline std::span<const unsigned char, 16> hamming_encode_table() noexcept {
  return std::span<const unsigned char, 16>(chHammingEncodeTable);
}
inline std::span<const unsigned char, 256> hamming_decode_table() noexcept {
  return std::span<const unsigned char, 256>(chHammingDecodeTable);
}

// ---- CRC-16 ------------------------------------------------------------------

inline uint16_t crc16(std::span<const std::byte> data) {
  return Get_CRC16_CheckSum(data.data(), detail::length32(data.size()));
}
inline uint16_t crc16(std::string_view data) { return crc16(detail::bytes_of(data)); }

// ---- Pseudo-random sequences, randomizing, bit strings -----------------------

// The register lengths that the generator accepts.
inline constexpr uint32_t min_register_length = 5;
inline constexpr uint32_t max_register_length = 20;

// Register length whose sequence covers `size` bytes (may lie outside 5..20).
inline int shift_register_length(uint32_t size) noexcept { return PseudoRandomGetShiftRegLength(size); }
// Bytes of the sequence of a register length.
inline uint32_t sequence_length(uint32_t register_length) noexcept {
  return PseudoRandomGetSequenceLength(register_length);
}

// Writes the sequence of `register_length` (5 to 20) at the start of
// `buffer`; the number of bytes written.
inline result<uint32_t, sequence_status> generate_sequence(uint32_t register_length,
                                                           std::span<std::byte> buffer) noexcept {
  uint32_t written = 0;
  const int r = PseudoRandomGenSequence(register_length, detail::uchars(buffer),
                                        detail::room32(buffer.size()), &written);
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return written;
}
// The sequence of `register_length` in a vector of its own.
inline result<std::vector<std::byte>, sequence_status> make_sequence(uint32_t register_length) {
  std::vector<std::byte> sequence(sequence_length(register_length));
  auto written = generate_sequence(register_length, sequence);
  if (!written) return unexpected(written.error());
  sequence.resize(*written);
  return sequence;
}

// Combines `data` in place with the start of `sequence`; unrandomize undoes it.
inline result<void, sequence_status> randomize(std::span<std::byte> data,
                                               std::span<const std::byte> sequence) {
  const int r = PseudoRandomRandomize(detail::uchars(data), detail::length32(data.size()),
                                      detail::uchars(sequence), detail::room32(sequence.size()));
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return {};
}
inline result<void, sequence_status> unrandomize(std::span<std::byte> data,
                                                 std::span<const std::byte> sequence) {
  const int r = PseudoRandomUnrandomize(detail::uchars(data), detail::length32(data.size()),
                                        detail::uchars(sequence), detail::room32(sequence.size()));
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return {};
}
// The longest block of the one-call form: the sequence of the longest
// register, 131,072 bytes.
inline uint32_t longest_randomized_block() noexcept { return sequence_length(max_register_length); }
// One call: the sequence is chosen by the block's length (at most
// longest_randomized_block()). False when it failed; the data is then unchanged.
inline bool randomize(std::span<std::byte> data) {
  return PseudoRandomSimpleRandomize(detail::uchars(data), detail::length32(data.size())) != 0;
}
inline bool unrandomize(std::span<std::byte> data) {
  return PseudoRandomSimpleUnrandomize(detail::uchars(data), detail::length32(data.size())) != 0;
}

// Eight characters '0' and '1', most significant bit first, at the start of
// `text` (no terminator); false when `text` has room for fewer than eight.
inline bool bit_string(unsigned char value, std::span<char> text) noexcept {
  return Byte2BitString(value, text.data(), detail::room32(text.size())) != 0;
}
inline std::string bit_string(unsigned char value) {
  std::string text(8, '0');
  bit_string(value, std::span<char>(text));
  return text;
}
// The bit string of a block: 8 characters per byte.
inline std::string bit_string(std::span<const std::byte> data) {
  std::string text(data.size() * 8, '0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    bit_string(static_cast<unsigned char>(data[i]), std::span<char>(text).subspan(8 * i, 8));
  }
  return text;
}
inline std::string bit_string(std::string_view data) { return bit_string(detail::bytes_of(data)); }

// Writes the bit string of `data` to a log in lines of 60 characters.
inline result<void, sequence_status> log_sequence(log_ref log, std::span<const std::byte> data) {
  const int r = PseudoRandomLogSequence(log.get(), detail::uchars(data), detail::length32(data.size()));
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return {};
}

// ---- Command-line options ----------------------------------------------------

// Scans arguments for options with GetCmdLineOpt, one per next() call.
// `options` lists the letters; a letter followed by ':' takes a value,
// written directly behind the letter ("-fname"). At most 64 arguments are
// scanned.
class option_scanner {
 public:
  struct option {
    static constexpr unsigned char lone_switch = 0;   // "-" or "/" alone
    static constexpr unsigned char trailing = 0xFF;   // no-value letter with more characters
    unsigned char letter;  // the option's letter, which may be one not in the list
    std::string value;
  };

  // Scans argv[first] to argv[argc - 1] (argv[0] is normally the program).
  option_scanner(std::string options, int argc, const char* const* argv, int first = 1)
      : options_(std::move(options)), argv_(argv), argc_(static_cast<int16_t>(argc > 64 ? 64 : argc)),
        index_(static_cast<int8_t>(first)) {
    std::size_t longest = 0;
    for (int i = 0; i < argc_; ++i) longest = std::max(longest, std::string_view(argv_[i]).size());
    value_.resize(longest + 1);
  }

  // The next option; nullopt when none is left.
  std::optional<option> next() {
    if (argc_ == 0) return std::nullopt;
    const int8_t before = index_;
    const unsigned char letter = GetCmdLineOpt(options_.c_str(), argc_, argv_, &index_, value_.data());
    if (letter == 0 && index_ == before) return std::nullopt;
    return option{letter, std::string(value_.data())};
  }
  // Position of the next argument to be examined.
  int index() const noexcept { return index_; }

 private:
  std::string options_;
  const char* const* argv_;
  int16_t argc_;
  int8_t index_;
  std::vector<char> value_;
};

// ---- Directories -------------------------------------------------------------

// What a path names: exists, read_only, not_a_directory, not_found,
// access_denied or path_too_long.
inline dir_status dir_attributes(std::string_view path) {
  const std::string p(path);
  return static_cast<dir_status>(GetDirAttributes(p.c_str()));
}

struct created_dir {
  std::string path;  // the tidied path
  bool created;      // false: every directory existed already
};

// Creates every missing directory of `path`; on failure removes again the
// ones this call created.
inline result<created_dir, dir_status> create_directories(std::string_view path) {
  const std::string p(path);
  std::vector<char> tidied(p.size() + 2, '\0');
  const int r = CreateDir(p.c_str(), tidied.data(), static_cast<uint32_t>(tidied.size()));
  if (r != DIR_CREATED && r != DIR_EXISTS) return unexpected(static_cast<dir_status>(r));
  return created_dir{std::string(tidied.data()), r == DIR_CREATED};
}

// ---- Assertion report --------------------------------------------------------

// Reports a failed condition and lets the user end the process.
inline void assert_report(const char* condition,
                          std::source_location where = std::source_location::current()) {
  __q5assert(condition, static_cast<int32_t>(where.line()), where.file_name());
}

}  // namespace q5

#endif  // Q5UTIL_HPP
