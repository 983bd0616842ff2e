// SPDX-License-Identifier: MIT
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
#if !defined(Q5UTIL_HPP) && !defined(Q5UTIL_DOXYGEN) && __cplusplus < 202002L && \
    !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "q5util.hpp needs C++20 (-std=c++20, or link q5util::cxx); from older C++ or C use q5util.h"
#define Q5UTIL_HPP  // one error, not one for each line that follows
#endif
#ifndef Q5UTIL_HPP
#define Q5UTIL_HPP

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "q5util.h"

/// The C++ layer over q5util.h: owners of the handles, spans and strings for
/// blocks, enums and texts for the status codes, and q5::result for calls
/// that report a status.
namespace q5 {

/// Where a call was made: std::source_location, or a class with the same
/// current(), line() and file_name() from the compiler's builtins where the
/// standard library lacks it (clang 14 with libstdc++ 12).
#if defined(__cpp_lib_source_location) || defined(Q5UTIL_DOXYGEN)
using source_location = std::source_location;
#else
class source_location {
 public:
  static constexpr source_location current(std::uint_least32_t line = __builtin_LINE(),
                                           const char* file = __builtin_FILE()) noexcept {
    return source_location(line, file);
  }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr const char* file_name() const noexcept { return file_; }

 private:
  constexpr source_location(std::uint_least32_t line, const char* file) noexcept
      : line_(line), file_(file) {}
  std::uint_least32_t line_;
  const char* file_;
};
#endif

// ---- result<T, E> ------------------------------------------------------------

/// The error of a failed q5::result, like std::unexpected.
/// @tparam E The error type.
template <class E>
class unexpected {
 public:
  /// Wraps an error.
  /// @param error The error.
  constexpr explicit unexpected(E error) : error_(std::move(error)) {}
  /// The error.
  /// @return The wrapped error.
  constexpr const E& error() const noexcept { return error_; }

 private:
  E error_;
};

/// Thrown by result::value() when the result holds an error.
/// @tparam E The error type.
template <class E>
class bad_result_access : public std::exception {
 public:
  /// Carries the error that value() met.
  /// @param error The error.
  explicit bad_result_access(E error) : error_(std::move(error)) {}
  /// The error that value() met.
  /// @return The error.
  const E& error() const noexcept { return error_; }
  /// A fixed description.
  /// @return "q5::result holds an error".
  const char* what() const noexcept override { return "q5::result holds an error"; }

 private:
  E error_;
};

/// Either a value of T or an error of E, with the member names of
/// std::expected<T, E> (has_value, value, error, value_or, operator bool,
/// operator*, operator->), so that callers' code reads the same. It is one
/// class in every language mode, never an alias of std::expected: every
/// translation unit of a program sees the same type.
/// @tparam T The value type (void: see result<void, E>).
/// @tparam E The error type.
template <class T, class E>
class [[nodiscard]] result {
 public:
  using value_type = T;  ///< The value type.
  using error_type = E;  ///< The error type.

  /// A result that holds a value.
  /// @param value The value.
  constexpr result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  /// A result that holds an error.
  /// @param error The error.
  constexpr result(unexpected<E> error) : state_(std::in_place_index<1>, error.error()) {}

  /// Whether the result holds a value.
  /// @return True for a value, false for an error.
  constexpr bool has_value() const noexcept { return state_.index() == 0; }
  /// The same as has_value().
  /// @return True for a value, false for an error.
  constexpr explicit operator bool() const noexcept { return has_value(); }

  /// The value; throws bad_result_access<E> when the result holds an error.
  /// @return The value.
  constexpr T& value() & {
    check();
    return std::get<0>(state_);
  }
  /// The value; throws bad_result_access<E> when the result holds an error.
  /// @return The value.
  constexpr const T& value() const& {
    check();
    return std::get<0>(state_);
  }
  /// The value, moved out; throws bad_result_access<E> for an error.
  /// @return The value.
  constexpr T&& value() && {
    check();
    return std::get<0>(std::move(state_));
  }
  /// The value, unchecked: only when has_value() is true.
  /// @return The value.
  constexpr T& operator*() & noexcept { return *std::get_if<0>(&state_); }
  /// The value, unchecked: only when has_value() is true.
  /// @return The value.
  constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&state_); }
  /// The value moved out, unchecked: only when has_value() is true.
  /// @return The value.
  constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&state_)); }
  /// Member access to the value, unchecked.
  /// @return The value's address; null when the result holds an error.
  constexpr T* operator->() noexcept { return std::get_if<0>(&state_); }
  /// Member access to the value, unchecked.
  /// @return The value's address; null when the result holds an error.
  constexpr const T* operator->() const noexcept { return std::get_if<0>(&state_); }

  /// The error; only when has_value() is false.
  /// @return The error.
  constexpr const E& error() const noexcept { return *std::get_if<1>(&state_); }

  /// The value, or a replacement when the result holds an error.
  /// @param other The replacement, converted to T.
  /// @return The value or the replacement.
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

/// Success without a value, or an error of E (std::expected<void, E>).
/// @tparam E The error type.
template <class E>
class [[nodiscard]] result<void, E> {
 public:
  using value_type = void;  ///< No value.
  using error_type = E;     ///< The error type.

  /// A successful result.
  constexpr result() noexcept = default;
  /// A result that holds an error.
  /// @param error The error.
  constexpr result(unexpected<E> error) : error_(error.error()) {}

  /// Whether the call succeeded.
  /// @return True on success, false for an error.
  constexpr bool has_value() const noexcept { return !error_.has_value(); }
  /// The same as has_value().
  /// @return True on success, false for an error.
  constexpr explicit operator bool() const noexcept { return has_value(); }
  /// Throws bad_result_access<E> when the result holds an error.
  constexpr void value() const {
    if (error_) throw bad_result_access<E>(*error_);
  }
  /// The error; only when has_value() is false.
  /// @return The error.
  constexpr const E& error() const noexcept { return *error_; }

 private:
  std::optional<E> error_;
};

/// Thrown by the log_file and debug_log constructors when the C call returned
/// no handle (the cause is in the system event log).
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

// What the owners call to release their handles.
struct destroy_list {
  void operator()(ChnList handle) const noexcept { ChnListDestroy(handle); }
};
struct destroy_fifo {
  void operator()(Fifo handle) const noexcept { FifoDestroy(handle); }
};
struct destroy_log {
  void operator()(LogFile handle) const noexcept { LogDestroy(handle); }
};
struct destroy_debug_log {
  void operator()(DbgLog handle) const noexcept { DbgLogDestroy(handle); }
};

}  // namespace detail

// ---- Handles -----------------------------------------------------------------

/// A handle that owns nothing: what the owners hold, and what they lend.
/// @tparam Handle One of the handle types of q5util.h.
template <class Handle>
class handle_view {
 public:
  /// No handle.
  constexpr handle_view() noexcept = default;
  /// Refers to a handle without owning it.
  /// @param handle The handle, or null.
  constexpr explicit handle_view(Handle handle) noexcept : handle_(handle) {}

  /// The C handle, for calls of q5util.h.
  /// @return The handle; null when there is none.
  Handle get() const noexcept { return handle_; }
  /// Whether there is a handle.
  /// @return True unless the handle is null.
  explicit operator bool() const noexcept { return handle_ != nullptr; }

 protected:
  Handle handle_ = nullptr;  ///< The C handle, or null.
};

/// The one move-only owner of a C handle: it releases the handle once, in
/// its destructor or when another is moved in. A moved-from owner holds no
/// handle, and every call on it behaves like the C call with a null handle.
/// @tparam Handle One of the handle types of q5util.h.
/// @tparam Destroy The function object that releases a handle.
/// @tparam Base The non-owning view whose operations the owner offers.
template <class Handle, class Destroy, class Base = handle_view<Handle>>
class owner : public Base {
 public:
  /// Owns no handle.
  constexpr owner() noexcept = default;
  /// Takes ownership of a handle from the matching C ...Create call.
  /// @param adopted The handle, or null.
  constexpr explicit owner(Handle adopted) noexcept : Base(adopted) {}
  /// Takes the other's handle; the other is left without one.
  /// @param other The owner to move from.
  owner(owner&& other) noexcept : Base(std::exchange(other.handle_, nullptr)) {}
  /// Releases the own handle and takes the other's.
  /// @param other The owner to move from.
  /// @return This owner.
  owner& operator=(owner&& other) noexcept {
    if (this != &other) {
      Destroy{}(this->handle_);
      this->handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  owner(const owner&) = delete;
  owner& operator=(const owner&) = delete;
  /// Releases the handle.
  ~owner() { Destroy{}(this->handle_); }

  /// Gives up ownership: the caller destroys the handle.
  /// @return The handle; null when there was none.
  Handle release() noexcept { return std::exchange(this->handle_, nullptr); }
};

// ---- Status codes ------------------------------------------------------------

// One enumerator per entry of a family's table in q5util.h.
#define Q5UTIL_DETAIL_ENUMERATOR(constant, name, text) name = constant,
// One case of to_string per entry.
#define Q5UTIL_DETAIL_TEXT_CASE(constant, name, text) \
  case constant:                                      \
    return text;
// The text of a code from its family's table, or the fallback.
#define Q5UTIL_DETAIL_TEXT_OF(status, map, fallback)                     \
  switch (static_cast<std::underlying_type_t<decltype(status)>>(status)) { \
    map(Q5UTIL_DETAIL_TEXT_CASE)                                           \
  }                                                                        \
  return fallback;

/// Status codes of the chained list: one enumerator per entry of
/// Q5UTIL_CHNLIST_STATUS_MAP, named by its second column.
enum class list_status : uint32_t { Q5UTIL_CHNLIST_STATUS_MAP(Q5UTIL_DETAIL_ENUMERATOR) };

/// Status codes of the FIFO: one enumerator per entry of
/// Q5UTIL_FIFO_STATUS_MAP, named by its second column.
enum class fifo_status : uint32_t { Q5UTIL_FIFO_STATUS_MAP(Q5UTIL_DETAIL_ENUMERATOR) };

/// Results of Hamming decoding: one enumerator per entry of
/// Q5UTIL_HAMMING_RESULT_MAP, named by its second column.
enum class hamming_result : unsigned char { Q5UTIL_HAMMING_RESULT_MAP(Q5UTIL_DETAIL_ENUMERATOR) };

/// Results of the pseudo-random family (sequences, randomizing, sequence
/// logs): one enumerator per entry of Q5UTIL_PSEUDORANDOM_STATUS_MAP.
enum class sequence_status : int { Q5UTIL_PSEUDORANDOM_STATUS_MAP(Q5UTIL_DETAIL_ENUMERATOR) };

/// Status codes of the directory utilities: one enumerator per entry of
/// Q5UTIL_DIR_STATUS_MAP, named by its second column.
enum class dir_status : int { Q5UTIL_DIR_STATUS_MAP(Q5UTIL_DETAIL_ENUMERATOR) };

/// Results of taking a log file's lock: one enumerator per entry of
/// Q5UTIL_LOG_LOCK_MAP, named by its second column.
enum class lock_wait : uint32_t { Q5UTIL_LOG_LOCK_MAP(Q5UTIL_DETAIL_ENUMERATOR) };

/// The library's text of a list code: what ChnListGetLastError copies.
/// @param status The code.
/// @return Its text; "Unknown status" for a value outside the family.
constexpr std::string_view to_string(list_status status) noexcept {
  Q5UTIL_DETAIL_TEXT_OF(status, Q5UTIL_CHNLIST_STATUS_MAP, "Unknown status")
}

/// The library's text of a FIFO code: what FifoGetLastError copies.
/// @param status The code.
/// @return Its text; "Unknown status" for a value outside the family.
constexpr std::string_view to_string(fifo_status status) noexcept {
  Q5UTIL_DETAIL_TEXT_OF(status, Q5UTIL_FIFO_STATUS_MAP, "Unknown status")
}

/// A description of a Hamming decoding result.
/// @param status The result.
/// @return Its text from Q5UTIL_HAMMING_RESULT_MAP; "unknown result" otherwise.
constexpr std::string_view to_string(hamming_result status) noexcept {
  Q5UTIL_DETAIL_TEXT_OF(status, Q5UTIL_HAMMING_RESULT_MAP, "unknown result")
}

/// A description of a pseudo-random result code.
/// @param status The code.
/// @return Its text from Q5UTIL_PSEUDORANDOM_STATUS_MAP; "unknown result" otherwise.
constexpr std::string_view to_string(sequence_status status) noexcept {
  Q5UTIL_DETAIL_TEXT_OF(status, Q5UTIL_PSEUDORANDOM_STATUS_MAP, "unknown result")
}

/// A description of a directory status code.
/// @param status The code.
/// @return Its text from Q5UTIL_DIR_STATUS_MAP; "unknown status" otherwise.
constexpr std::string_view to_string(dir_status status) noexcept {
  Q5UTIL_DETAIL_TEXT_OF(status, Q5UTIL_DIR_STATUS_MAP, "unknown status")
}

/// A description of a lock result.
/// @param status The result.
/// @return Its text from Q5UTIL_LOG_LOCK_MAP; "unknown result" otherwise.
constexpr std::string_view to_string(lock_wait status) noexcept {
  Q5UTIL_DETAIL_TEXT_OF(status, Q5UTIL_LOG_LOCK_MAP, "unknown result")
}

#undef Q5UTIL_DETAIL_ENUMERATOR
#undef Q5UTIL_DETAIL_TEXT_CASE
#undef Q5UTIL_DETAIL_TEXT_OF

// ---- Chained list ------------------------------------------------------------

/// A doubly linked list of byte blocks (not locked: one thread at a time).
/// Blocks given as spans or strings are copied; insert_*_ref keeps the
/// caller's pointer instead (stored with size 0, never touched by the list).
class chained_list : public owner<ChnList, detail::destroy_list> {
 public:
  /// A node handle with its list; empty (operator bool false) at the ends.
  class node {
   public:
    /// The empty node.
    constexpr node() noexcept = default;
    /// A node of a list.
    /// @param list The list.
    /// @param handle The node, or null for the empty node.
    constexpr node(ChnList list, ChnListNode handle) noexcept : list_(list), node_(handle) {}

    /// The C node handle.
    /// @return The handle; null for the empty node.
    ChnListNode get() const noexcept { return node_; }
    /// Whether this is a node.
    /// @return False for the empty node.
    explicit operator bool() const noexcept { return node_ != nullptr; }
    /// Whether both are the same node.
    /// @param a A node.
    /// @param b Another node.
    /// @return True for the same node handle.
    friend bool operator==(const node& a, const node& b) noexcept { return a.node_ == b.node_; }

    /// The stored pointer: the node's own copy, or the caller's pointer for
    /// a node stored by reference.
    /// @return The pointer; null for the empty node.
    void* pointer() const noexcept { return ChnListGetPtr(list_, node_); }
    /// Size of the node's own copy.
    /// @return The size; 0 for a node stored by reference.
    uint32_t size() const noexcept { return ChnListGetSize(list_, node_); }
    /// Whether the node keeps the caller's pointer.
    /// @return True for a node of size 0.
    bool is_reference() const noexcept { return size() == 0; }
    /// The node's own bytes.
    /// @return The bytes; empty for a reference or the empty node.
    std::span<std::byte> bytes() const noexcept {
      void* p = pointer();
      return p == nullptr ? std::span<std::byte>() : std::span<std::byte>(static_cast<std::byte*>(p), size());
    }
    /// The node's own bytes as characters.
    /// @return The text; empty for a reference or the empty node.
    std::string_view text() const noexcept {
      const auto b = bytes();
      return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    /// The following node.
    /// @return The node; the empty node at the last node.
    node next() const noexcept { return {list_, ChnListNext(list_, node_)}; }
    /// The preceding node.
    /// @return The node; the empty node at the first node.
    node previous() const noexcept { return {list_, ChnListPrevious(list_, node_)}; }

   private:
    ChnList list_ = nullptr;
    ChnListNode node_ = nullptr;
  };

  /// Bidirectional iteration over the nodes; end() is the empty node.
  class iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;  ///< Bidirectional.
    using value_type = node;                                    ///< A node.
    using difference_type = std::ptrdiff_t;                     ///< Distance.
    using pointer = const node*;                                ///< Address of a node.
    using reference = const node&;                              ///< A node.

    /// An iterator of no list.
    iterator() noexcept = default;
    /// An iterator at a node.
    /// @param list The list.
    /// @param current The node; the empty node for end().
    iterator(ChnList list, node current) noexcept : list_(list), current_(current) {}

    /// The node.
    /// @return The current node.
    reference operator*() const noexcept { return current_; }
    /// Member access to the node.
    /// @return The current node's address.
    pointer operator->() const noexcept { return &current_; }
    /// Steps to the following node.
    /// @return This iterator.
    iterator& operator++() noexcept {
      current_ = current_.next();
      return *this;
    }
    /// Steps to the following node.
    /// @return The iterator before the step.
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    /// Steps to the preceding node; from end() to the last node.
    /// @return This iterator.
    iterator& operator--() noexcept {
      current_ = current_ ? current_.previous() : node(list_, ChnListLast(list_));
      return *this;
    }
    /// Steps to the preceding node; from end() to the last node.
    /// @return The iterator before the step.
    iterator operator--(int) noexcept {
      iterator before = *this;
      --*this;
      return before;
    }
    /// Whether both stand at the same node.
    /// @param a An iterator.
    /// @param b Another iterator.
    /// @return True at the same node.
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.current_ == b.current_;
    }

   private:
    ChnList list_ = nullptr;
    node current_;
  };
  using const_iterator = iterator;  ///< Iteration does not change the list.

  /// Creates a list; throws std::bad_alloc when the C call returns none.
  chained_list() : owner(ChnListCreate()) {
    if (!*this) throw std::bad_alloc();
  }
  /// Takes ownership of a handle from ChnListCreate.
  /// @param adopted The handle, or null.
  explicit chained_list(ChnList adopted) noexcept : owner(adopted) {}
  /// Creates a list without throwing.
  /// @return The list; empty when the C call returns none.
  static std::optional<chained_list> make() noexcept {
    ChnList handle = ChnListCreate();
    if (handle == nullptr) return std::nullopt;
    return chained_list(handle);
  }

  /// The number of nodes.
  /// @return ChnListGetCount.
  uint32_t size() const noexcept { return ChnListGetCount(get()); }
  /// Whether the list has no node.
  /// @return True for no node.
  bool empty() const noexcept { return size() == 0; }
  /// The first node.
  /// @return The node; the empty node for an empty list.
  node front() const noexcept { return {get(), ChnListFirst(get())}; }
  /// The last node.
  /// @return The node; the empty node for an empty list.
  node back() const noexcept { return {get(), ChnListLast(get())}; }
  /// Iteration from the first node.
  /// @return An iterator at front().
  iterator begin() const noexcept { return {get(), front()}; }
  /// The end of iteration.
  /// @return An iterator at the empty node.
  iterator end() const noexcept { return {get(), node(get(), nullptr)}; }

  /// Copies a block in after a node.
  /// @param pos The node; the empty node means at the end.
  /// @param block The bytes.
  /// @return The new node, or the list's code.
  result<node, list_status> insert_after(node pos, std::span<const std::byte> block) {
    return added(ChnListAddAfter(get(), pos.get(), block.data(), detail::length32(block.size())));
  }
  /// Copies a text in after a node.
  /// @param pos The node; the empty node means at the end.
  /// @param block The characters, without a terminator.
  /// @return The new node, or the list's code.
  result<node, list_status> insert_after(node pos, std::string_view block) {
    return insert_after(pos, detail::bytes_of(block));
  }
  /// Copies a block in before a node.
  /// @param pos The node; the empty node means at the start.
  /// @param block The bytes.
  /// @return The new node, or the list's code.
  result<node, list_status> insert_before(node pos, std::span<const std::byte> block) {
    return added(ChnListAddBefore(get(), pos.get(), block.data(), detail::length32(block.size())));
  }
  /// Copies a text in before a node.
  /// @param pos The node; the empty node means at the start.
  /// @param block The characters, without a terminator.
  /// @return The new node, or the list's code.
  result<node, list_status> insert_before(node pos, std::string_view block) {
    return insert_before(pos, detail::bytes_of(block));
  }
  /// Stores the caller's pointer itself after a node; never read or freed.
  /// @param pos The node; the empty node means at the end.
  /// @param pointer Any pointer, null included.
  /// @return The new node, or the list's code.
  result<node, list_status> insert_after_ref(node pos, const void* pointer) noexcept {
    return added(ChnListAddAfter(get(), pos.get(), pointer, 0));
  }
  /// Stores the caller's pointer itself before a node; never read or freed.
  /// @param pos The node; the empty node means at the start.
  /// @param pointer Any pointer, null included.
  /// @return The new node, or the list's code.
  result<node, list_status> insert_before_ref(node pos, const void* pointer) noexcept {
    return added(ChnListAddBefore(get(), pos.get(), pointer, 0));
  }
  /// Copies a block in at the end.
  /// @param block The bytes.
  /// @return The new node, or the list's code.
  result<node, list_status> push_back(std::span<const std::byte> block) { return insert_after({}, block); }
  /// Copies a text in at the end.
  /// @param block The characters.
  /// @return The new node, or the list's code.
  result<node, list_status> push_back(std::string_view block) { return insert_after({}, block); }
  /// Copies a block in at the start.
  /// @param block The bytes.
  /// @return The new node, or the list's code.
  result<node, list_status> push_front(std::span<const std::byte> block) { return insert_before({}, block); }
  /// Copies a text in at the start.
  /// @param block The characters.
  /// @return The new node, or the list's code.
  result<node, list_status> push_front(std::string_view block) { return insert_before({}, block); }

  /// Overwrites a node's bytes in place. The node's size never changes, so
  /// `block` must hold exactly pos.size() bytes; any other length is refused
  /// with invalid_parameter before the C call, which would read pos.size().
  /// @param pos The node.
  /// @param block The new bytes.
  /// @return Success, or the list's code.
  result<void, list_status> assign(node pos, std::span<const std::byte> block) noexcept {
    if (pos && block.size() != pos.size()) return unexpected(list_status::invalid_parameter);
    return done(ChnListChangeData(get(), pos.get(), block.data()));
  }
  /// Overwrites a node's bytes in place with a text of exactly its size.
  /// @param pos The node.
  /// @param block The new characters.
  /// @return Success, or the list's code.
  result<void, list_status> assign(node pos, std::string_view block) noexcept {
    return assign(pos, detail::bytes_of(block));
  }
  /// Deletes a node.
  /// @param pos The node; invalid afterwards.
  /// @return Success, or the list's code.
  result<void, list_status> erase(node pos) noexcept { return done(ChnListDel(get(), pos.get())); }

  /// The code of the most recent failure.
  /// @return The code; no_error when none failed yet.
  list_status last_error() const noexcept {
    return static_cast<list_status>(ChnListGetLastError(get(), nullptr, 0));
  }
  /// The library's text of that code.
  /// @return What ChnListGetLastError copies.
  std::string last_error_text() const {
    std::array<char, 128> text{};
    ChnListGetLastError(get(), text.data(), static_cast<uint32_t>(text.size()));
    return text.data();
  }

 private:
  result<node, list_status> added(ChnListNode added_node) const noexcept {
    if (added_node == nullptr) return unexpected(failure());
    return node(get(), added_node);
  }
  result<void, list_status> done(int ok) const noexcept {
    if (ok == 0) return unexpected(failure());
    return {};
  }
  // A failure on a list that recorded none (null handle) counts as invalid.
  list_status failure() const noexcept {
    return *this ? last_error() : list_status::invalid_parameter;
  }
};

// ---- FIFO queue --------------------------------------------------------------

/// A queue of byte blocks with a byte budget, shared by threads. It meets
/// BasicLockable: std::lock_guard<q5::fifo> holds its re-entrant lock.
class fifo : public owner<Fifo, detail::destroy_fifo> {
 public:
  /// A queue that accepts blocks while fewer than `capacity` bytes are
  /// queued; throws std::bad_alloc when the C call returns none.
  /// @param capacity The budget in bytes.
  explicit fifo(uint32_t capacity) : owner(FifoCreate(capacity)) {
    if (!*this) throw std::bad_alloc();
  }
  /// Takes ownership of a handle from FifoCreate.
  /// @param adopted The handle, or null.
  explicit fifo(Fifo adopted) noexcept : owner(adopted) {}
  /// Creates a queue without throwing.
  /// @param capacity The budget in bytes.
  /// @return The queue; empty when the C call returns none.
  static std::optional<fifo> make(uint32_t capacity) noexcept {
    Fifo handle = FifoCreate(capacity);
    if (handle == nullptr) return std::nullopt;
    return fifo(handle);
  }

  /// Queues a copy of a block.
  /// @param block The bytes.
  /// @return Success, or the queue's code.
  result<void, fifo_status> push(std::span<const std::byte> block) {
    return done(FifoAddItem(get(), block.data(), detail::length32(block.size())));
  }
  /// Queues a copy of a text.
  /// @param block The characters.
  /// @return Success, or the queue's code.
  result<void, fifo_status> push(std::string_view block) { return push(detail::bytes_of(block)); }
  /// Queues the caller's pointer itself (0 bytes of the budget).
  /// @param pointer Any pointer, null included.
  /// @return Success, or the queue's code.
  result<void, fifo_status> push_ref(const void* pointer) noexcept {
    return done(FifoAddItem(get(), pointer, 0));
  }
  /// Takes the oldest block whole.
  /// @param buffer Receives the block at its start.
  /// @return The number of bytes taken, or the queue's code.
  result<uint32_t, fifo_status> pop(std::span<std::byte> buffer) noexcept {
    uint32_t taken = 0;
    if (FifoGetItem(get(), buffer.data(), detail::room32(buffer.size()), &taken) == 0) {
      return unexpected(failure());
    }
    return taken;
  }
  /// Takes `wanted` bytes (fewer when fewer are queued) across blocks.
  /// @param wanted The number of bytes.
  /// @param buffer Receives them at its start.
  /// @return The number of bytes taken, or the queue's code.
  result<uint32_t, fifo_status> read(uint32_t wanted, std::span<std::byte> buffer) noexcept {
    uint32_t taken = 0;
    if (FifoGetData(get(), wanted, buffer.data(), detail::room32(buffer.size()), &taken) == 0) {
      return unexpected(failure());
    }
    return taken;
  }
  /// Takes as many bytes as fit into `buffer`.
  /// @param buffer Receives them at its start.
  /// @return The number of bytes taken, or the queue's code.
  result<uint32_t, fifo_status> read(std::span<std::byte> buffer) noexcept {
    return read(detail::room32(buffer.size()), buffer);
  }
  /// Discards every block.
  /// @return False for a queue without its list.
  bool flush() noexcept { return FifoFlush(get()) != 0; }

  /// The number of queued blocks.
  /// @return FifoGetCount.
  uint32_t size() const noexcept { return FifoGetCount(get()); }
  /// Whether no block is queued.
  /// @return True for no block.
  bool empty() const noexcept { return size() == 0; }
  /// The number of queued bytes.
  /// @return FifoGetBufferSize.
  uint32_t bytes() const noexcept { return FifoGetBufferSize(get()); }

  /// Takes the queue's re-entrant lock (FifoLock).
  void lock() noexcept { FifoLock(get()); }
  /// Gives it back once (FifoUnlock).
  void unlock() noexcept { FifoUnlock(get()); }

  /// The code of the most recent failure.
  /// @return The code; no_error when none failed yet.
  fifo_status last_error() const noexcept {
    return static_cast<fifo_status>(FifoGetLastError(get(), nullptr, 0));
  }
  /// The library's text of that code.
  /// @return What FifoGetLastError copies; empty for no queue.
  std::string last_error_text() const {
    std::array<char, 128> text{};
    FifoGetLastError(get(), text.data(), static_cast<uint32_t>(text.size()));
    return text.data();
  }

 private:
  result<void, fifo_status> done(int ok) const noexcept {
    if (ok == 0) return unexpected(failure());
    return {};
  }
  fifo_status failure() const noexcept {
    return *this ? last_error() : fifo_status::invalid_parameter;
  }
};

// ---- Log file and debug log --------------------------------------------------

/// Output switches of a log file.
enum class log_flags : uint32_t {
  none = 0,                     ///< Write nothing (the lock is still taken).
  to_file = LOG_TO_FILE,        ///< Append to the file.
  to_console = LOG_TO_CONSOLE,  ///< Copy to standard output.
};
/// Both sets of switches.
/// @param a Switches.
/// @param b More switches.
/// @return Their union.
constexpr log_flags operator|(log_flags a, log_flags b) noexcept {
  return static_cast<log_flags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
/// The switches in both.
/// @param a Switches.
/// @param b More switches.
/// @return Their intersection.
constexpr log_flags operator&(log_flags a, log_flags b) noexcept {
  return static_cast<log_flags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

/// How a log file writes its lines.
struct log_options {
  std::string app;             ///< Application column; empty leaves it out.
  uint32_t timeout_ms = 5000;  ///< Wait for the file's lock; 0xFFFFFFFF: no limit.
  log_flags flags = log_flags::to_file;  ///< Where lines go.
  bool time_stamp = true;      ///< Whether lines start with a time stamp.
};

/// A log handle that owns nothing: what log_file and debug_log hand out.
/// A null handle writes nothing (write() returns false).
class log_ref : public handle_view<LogFile> {
 public:
  /// No log: writes nothing.
  constexpr log_ref() noexcept = default;
  /// Refers to a log file without owning it.
  /// @param handle The handle, or null.
  constexpr explicit log_ref(LogFile handle) noexcept : handle_view(handle) {}

  /// Appends one line without a label.
  /// @param text The text.
  /// @return False when it was not written (see Log in q5util.h).
  bool write(std::string_view text) const { return write({}, text); }
  /// Appends one line.
  /// @param label The label column; empty leaves it out.
  /// @param text The text.
  /// @return False when it was not written (see Log in q5util.h).
  bool write(std::string_view label, std::string_view text) const {
    const std::string l(label), t(text);
    return Log(handle_, l.c_str(), t.c_str()) != 0;
  }
  /// Takes the lock shared by every writer of this path in every process.
  /// @return taken, timeout or failed (also for no handle).
  lock_wait lock() const noexcept {
    return handle_ == nullptr ? lock_wait::failed : static_cast<lock_wait>(LogLock(handle_));
  }
  /// Gives the lock back.
  /// @return False when nobody held it, or for no handle.
  bool unlock() const noexcept { return handle_ != nullptr && LogUnlock(handle_) != 0; }
};

/// Appends lines to one log file (opened and closed for every line).
class log_file : public owner<LogFile, detail::destroy_log, log_ref> {
 public:
  /// Creates the handle; throws q5::create_error when the C call returns none.
  /// @param path The file; empty means "debug.log" in the current directory.
  /// @param options Application column, time-out, switches, time stamp.
  explicit log_file(std::string_view path, const log_options& options = {})
      : owner(create(path, options)) {
    if (!*this) throw create_error("q5::log_file: could not create the log file handle");
  }
  /// Takes ownership of a handle from LogCreate.
  /// @param adopted The handle, or null.
  explicit log_file(LogFile adopted) noexcept : owner(adopted) {}
  /// Creates the handle without throwing.
  /// @param path The file; empty means "debug.log" in the current directory.
  /// @param options Application column, time-out, switches, time stamp.
  /// @return The log file; empty when the C call returns none.
  static std::optional<log_file> make(std::string_view path, const log_options& options = {}) {
    LogFile handle = create(path, options);
    if (handle == nullptr) return std::nullopt;
    return log_file(handle);
  }

 private:
  static LogFile create(std::string_view path, const log_options& options) {
    const std::string p(path);
    return LogCreate(p.c_str(), options.app.c_str(), options.timeout_ms,
                     static_cast<uint32_t>(options.flags), options.time_stamp ? 1 : 0);
  }
};

/// A log file behind an on/off switch set at creation. Switched off it owns
/// no log file, and writing through it writes nothing.
class debug_log : public owner<DbgLog, detail::destroy_debug_log> {
 public:
  /// Creates the debug log; throws std::bad_alloc or q5::create_error when
  /// the C call returns none.
  /// @param path The file; empty means "debug.log" in the current directory.
  /// @param enabled The switch.
  /// @param options Application column, time-out, switches, time stamp.
  debug_log(std::string_view path, bool enabled, const log_options& options = {})
      : owner(create(path, enabled, options)) {
    if (!*this) {
      if (!enabled) throw std::bad_alloc();
      throw create_error("q5::debug_log: could not create the debug log");
    }
  }
  /// Takes ownership of a record from DbgLogCreate.
  /// @param adopted The record, or null.
  explicit debug_log(DbgLog adopted) noexcept : owner(adopted) {}
  /// Creates the debug log without throwing.
  /// @param path The file; empty means "debug.log" in the current directory.
  /// @param enabled The switch.
  /// @param options Application column, time-out, switches, time stamp.
  /// @return The debug log; empty when the C call returns none.
  static std::optional<debug_log> make(std::string_view path, bool enabled,
                                       const log_options& options = {}) {
    DbgLog handle = create(path, enabled, options);
    if (handle == nullptr) return std::nullopt;
    return debug_log(handle);
  }

  /// Whether it was created switched on.
  /// @return The record's switch; false for no record.
  bool enabled() const noexcept { return *this && get()->bEnabled != 0; }
  /// The owned log file.
  /// @return The log; a null log_ref when switched off.
  log_ref log() const noexcept { return log_ref(*this ? get()->pLog : nullptr); }
  /// Appends one line without a label.
  /// @param text The text.
  /// @return False when it was not written, always when switched off.
  bool write(std::string_view text) const { return log().write(text); }
  /// Appends one line.
  /// @param label The label column.
  /// @param text The text.
  /// @return False when it was not written, always when switched off.
  bool write(std::string_view label, std::string_view text) const { return log().write(label, text); }

 private:
  static DbgLog create(std::string_view path, bool enabled, const log_options& options) {
    const std::string p(path);
    return DbgLogCreate(p.c_str(), options.app.c_str(), options.timeout_ms,
                        static_cast<uint32_t>(options.flags), options.time_stamp ? 1 : 0,
                        enabled ? 1 : 0);
  }
};

// ---- Hamming 8/4 -------------------------------------------------------------

/// One decoded code byte.
struct hamming_decoded {
  hamming_result result;  ///< Clean, corrected or uncorrectable.
  unsigned char nibble;   ///< The nibble; 0xFF when uncorrectable.
};

/// Encodes a nibble.
/// @param nibble The nibble in the low four bits.
/// @return The code byte.
inline unsigned char hamming_encode(unsigned char nibble) noexcept { return HammingEncoder(nibble); }
/// Decodes a code byte.
/// @param code The received byte.
/// @return The result and the nibble.
inline hamming_decoded hamming_decode(unsigned char code) noexcept {
  unsigned char nibble = 0;
  const unsigned char r = HammingDecoder(code, &nibble);
  return {static_cast<hamming_result>(r), nibble};
}

/// Encodes a block into 2 * data.size() code bytes at the start of `code`.
/// @param data The bytes; 32,768 or more are refused (16-bit C lengths).
/// @param code Receives the code bytes.
/// @return False when refused: empty data or too little room.
inline bool hamming_encode(std::span<const std::byte> data, std::span<std::byte> code) noexcept {
  constexpr std::size_t limit = std::numeric_limits<uint16_t>::max();
  if (data.size() > limit) return false;
  const auto room = static_cast<uint16_t>(code.size() > limit ? limit : code.size());
  return HammingEncodeBuffer(detail::uchars(data), static_cast<uint16_t>(data.size()),
                             detail::uchars(code), room) != 0;
}
/// Encodes a text into 2 * data.size() code bytes at the start of `code`.
/// @param data The characters.
/// @param code Receives the code bytes.
/// @return False when refused.
inline bool hamming_encode(std::string_view data, std::span<std::byte> code) noexcept {
  return hamming_encode(detail::bytes_of(data), code);
}
/// Decodes `code` into (code.size() + 1) / 2 bytes at the start of `data`,
/// correcting single bit errors.
/// @param code The code bytes; more than 65,535 are refused.
/// @param data Receives the bytes.
/// @return False when refused or at an uncorrectable byte (the bytes before
///         it are decoded).
inline bool hamming_decode(std::span<const std::byte> code, std::span<std::byte> data) noexcept {
  constexpr std::size_t limit = std::numeric_limits<uint16_t>::max();
  if (code.size() > limit) return false;
  const auto room = static_cast<uint16_t>(data.size() > limit ? limit : data.size());
  return HammingDecodeBuffer(detail::uchars(code), static_cast<uint16_t>(code.size()),
                             detail::uchars(data), room) != 0;
}

/// The exported encoding table.
/// @return chHammingEncodeTable.
inline std::span<const unsigned char, 16> hamming_encode_table() noexcept {
  return std::span<const unsigned char, 16>(chHammingEncodeTable);
}
/// The exported decoding table.
/// @return chHammingDecodeTable.
inline std::span<const unsigned char, 256> hamming_decode_table() noexcept {
  return std::span<const unsigned char, 256>(chHammingDecodeTable);
}

// ---- CRC-16 ------------------------------------------------------------------

/// The library's CRC-16 of a block (see Get_CRC16_CheckSum).
/// @param data The bytes.
/// @return The checksum.
inline uint16_t crc16(std::span<const std::byte> data) {
  return Get_CRC16_CheckSum(data.data(), detail::length32(data.size()));
}
/// The library's CRC-16 of a text.
/// @param data The characters.
/// @return The checksum.
inline uint16_t crc16(std::string_view data) { return crc16(detail::bytes_of(data)); }

// ---- Pseudo-random sequences, randomizing, bit strings -----------------------

/// The shortest register length that the generator accepts.
inline constexpr uint32_t min_register_length = 5;
/// The longest register length that the generator accepts.
inline constexpr uint32_t max_register_length = 20;

/// The register length whose sequence covers a block.
/// @param size The block size in bytes.
/// @return The length; may lie outside 5 to 20.
inline int shift_register_length(uint32_t size) noexcept { return PseudoRandomGetShiftRegLength(size); }
/// The size of a register length's sequence.
/// @param register_length The register length.
/// @return The sequence's size in bytes.
inline uint32_t sequence_length(uint32_t register_length) noexcept {
  return PseudoRandomGetSequenceLength(register_length);
}

/// Writes the sequence of a register length at the start of `buffer`.
/// @param register_length 5 to 20.
/// @param buffer Receives the sequence.
/// @return The number of bytes written, or the family's code.
inline result<uint32_t, sequence_status> generate_sequence(uint32_t register_length,
                                                           std::span<std::byte> buffer) noexcept {
  uint32_t written = 0;
  const int r = PseudoRandomGenSequence(register_length, detail::uchars(buffer),
                                        detail::room32(buffer.size()), &written);
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return written;
}
/// The sequence of a register length in a vector of its own.
/// @param register_length 5 to 20.
/// @return The sequence, or the family's code.
inline result<std::vector<std::byte>, sequence_status> make_sequence(uint32_t register_length) {
  std::vector<std::byte> sequence(sequence_length(register_length));
  auto written = generate_sequence(register_length, sequence);
  if (!written) return unexpected(written.error());
  sequence.resize(*written);
  return sequence;
}

/// Combines a block in place with the start of a sequence.
/// @param data The block.
/// @param sequence The sequence, at least as long as the block.
/// @return Success, or the family's code.
inline result<void, sequence_status> randomize(std::span<std::byte> data,
                                               std::span<const std::byte> sequence) {
  const int r = PseudoRandomRandomize(detail::uchars(data), detail::length32(data.size()),
                                      detail::uchars(sequence), detail::room32(sequence.size()));
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return {};
}
/// Undoes randomize(data, sequence).
/// @param data The block.
/// @param sequence The same sequence.
/// @return Success, or the family's code.
inline result<void, sequence_status> unrandomize(std::span<std::byte> data,
                                                 std::span<const std::byte> sequence) {
  const int r = PseudoRandomUnrandomize(detail::uchars(data), detail::length32(data.size()),
                                        detail::uchars(sequence), detail::room32(sequence.size()));
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return {};
}
/// The longest block of the one-call randomizing: the sequence of the
/// longest register.
/// @return 131,072 bytes.
inline uint32_t longest_randomized_block() noexcept { return sequence_length(max_register_length); }
/// Randomizes a block with the sequence chosen by its length.
/// @param data The block, at most longest_randomized_block() bytes.
/// @return False when it failed; the data is then unchanged.
inline bool randomize(std::span<std::byte> data) {
  return PseudoRandomSimpleRandomize(detail::uchars(data), detail::length32(data.size())) != 0;
}
/// Undoes randomize(data).
/// @param data The block.
/// @return False when it failed; the data is then unchanged.
inline bool unrandomize(std::span<std::byte> data) {
  return PseudoRandomSimpleUnrandomize(detail::uchars(data), detail::length32(data.size())) != 0;
}

/// Writes eight characters '0' and '1', most significant bit first, at the
/// start of `text`, without a terminator.
/// @param value The byte.
/// @param text Receives the characters.
/// @return False when `text` has room for fewer than eight.
inline bool bit_string(unsigned char value, std::span<char> text) noexcept {
  return Byte2BitString(value, text.data(), detail::room32(text.size())) != 0;
}
/// The bit string of a byte.
/// @param value The byte.
/// @return Eight characters.
inline std::string bit_string(unsigned char value) {
  std::string text(8, '0');
  bit_string(value, std::span<char>(text));
  return text;
}
/// The bit string of a block.
/// @param data The bytes.
/// @return Eight characters per byte.
inline std::string bit_string(std::span<const std::byte> data) {
  std::string text(data.size() * 8, '0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    bit_string(static_cast<unsigned char>(data[i]), std::span<char>(text).subspan(8 * i, 8));
  }
  return text;
}
/// The bit string of a text.
/// @param data The characters.
/// @return Eight characters per character.
inline std::string bit_string(std::string_view data) { return bit_string(detail::bytes_of(data)); }

/// Writes the bit string of a block to a log in lines of 60 characters.
/// @param log The log; a null one writes nothing.
/// @param data The bytes.
/// @return Success, or the family's code.
inline result<void, sequence_status> log_sequence(log_ref log, std::span<const std::byte> data) {
  const int r = PseudoRandomLogSequence(log.get(), detail::uchars(data), detail::length32(data.size()));
  if (r != PSEUDORANDOM_NO_ERROR) return unexpected(static_cast<sequence_status>(r));
  return {};
}

// ---- Command-line options ----------------------------------------------------

/// Scans arguments for options with GetCmdLineOpt, one per next() call.
/// The option letters are listed in a string; a letter followed by ':' takes
/// a value, written directly behind the letter ("-fname"). At most 64
/// arguments are scanned.
class option_scanner {
 public:
  /// One option found.
  struct option {
    static constexpr unsigned char lone_switch = 0;   ///< "-" or "/" alone.
    static constexpr unsigned char trailing = 0xFF;   ///< A no-value letter with more characters.
    unsigned char letter;  ///< The option's letter, which may be one not in the list.
    std::string value;     ///< The value of a letter that takes one.
  };

  /// Scans argv[first] to argv[argc - 1] (argv[0] is normally the program).
  /// @param options The option letters.
  /// @param argc Number of arguments; more than 64 are not scanned.
  /// @param argv The arguments.
  /// @param first The position of the first argument examined.
  option_scanner(std::string options, int argc, const char* const* argv, int first = 1)
      : options_(std::move(options)), argv_(argv), argc_(static_cast<int16_t>(argc > 64 ? 64 : argc)),
        index_(static_cast<int8_t>(first)) {
    std::size_t longest = 0;
    for (int i = 0; i < argc_; ++i) longest = std::max(longest, std::string_view(argv_[i]).size());
    value_.resize(longest + 1);
  }

  /// The next option.
  /// @return The option; nullopt when none is left.
  std::optional<option> next() {
    if (argc_ == 0) return std::nullopt;
    const int8_t before = index_;
    const unsigned char letter = GetCmdLineOpt(options_.c_str(), argc_, argv_, &index_, value_.data());
    if (letter == 0 && index_ == before) return std::nullopt;
    return option{letter, std::string(value_.data())};
  }
  /// Position of the next argument to be examined.
  /// @return The position.
  int index() const noexcept { return index_; }

 private:
  std::string options_;
  const char* const* argv_;
  int16_t argc_;
  int8_t index_;
  std::vector<char> value_;
};

// ---- Directories -------------------------------------------------------------

/// What a path names.
/// @param path The path.
/// @return exists, read_only, not_a_directory, not_found, access_denied or path_too_long.
inline dir_status dir_attributes(std::string_view path) {
  const std::string p(path);
  return static_cast<dir_status>(GetDirAttributes(p.c_str()));
}

/// The outcome of create_directories.
struct created_dir {
  std::string path;  ///< The tidied path.
  bool created;      ///< False: every directory existed already.
};

/// Creates every missing directory of a path; on failure removes again the
/// ones this call created.
/// @param path The path.
/// @return The tidied path and whether anything was created, or the code.
inline result<created_dir, dir_status> create_directories(std::string_view path) {
  const std::string p(path);
  std::vector<char> tidied(p.size() + 2, '\0');
  const int r = CreateDir(p.c_str(), tidied.data(), static_cast<uint32_t>(tidied.size()));
  if (r != DIR_CREATED && r != DIR_EXISTS) return unexpected(static_cast<dir_status>(r));
  return created_dir{std::string(tidied.data()), r == DIR_CREATED};
}

// ---- Assertion report --------------------------------------------------------

/// Reports a failed condition and lets the user end the process.
/// @param condition The condition's text.
/// @param where The caller's source position.
inline void assert_report(const char* condition,
                          source_location where = source_location::current()) {
  __q5assert(condition, static_cast<int32_t>(where.line()), where.file_name());
}

}  // namespace q5

#endif  // Q5UTIL_HPP
