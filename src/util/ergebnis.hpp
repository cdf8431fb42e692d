#pragma once
// Errors are values: fallible functions return std::expected<T, E>. These two
// macros propagate a failure to the caller early, the same way everywhere.
#include <expected>
#include <utility>

#define KV_CONCAT_INNER(a, b) a##b
#define KV_CONCAT(a, b) KV_CONCAT_INNER(a, b)

// KV_TRY(expr): evaluates expr (an expected); on failure returns its error.
#define KV_TRY(expr)                                                  \
  do {                                                                \
    auto&& kv_try_result_ = (expr);                                   \
    if (!kv_try_result_)                                              \
      return std::unexpected(std::move(kv_try_result_).error());      \
  } while (0)

// KV_TRY_ASSIGN(decl, expr): like KV_TRY, then moves the value into decl.
//   KV_TRY_ASSIGN(auto text, datei_lesen(pfad));
#define KV_TRY_ASSIGN(decl, expr) KV_TRY_ASSIGN_IMPL(KV_CONCAT(kv_try_tmp_, __LINE__), decl, expr)
#define KV_TRY_ASSIGN_IMPL(tmp, decl, expr)                           \
  auto tmp = (expr);                                                  \
  if (!tmp) return std::unexpected(std::move(tmp).error());           \
  decl = std::move(*tmp)
