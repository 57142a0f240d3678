/*
 * Both macros return the moved error from the enclosing function when `expr` fails, and otherwise
 * let it carry on.
 */
#pragma once
// Early-return helpers for DemoExpected chains.

#define VV_DEMO_TRY(expr)                                                  \
  do {                                                                     \
    if (auto vv_r_ = (expr); !vv_r_) return demo_fail(std::move(vv_r_.error())); \
  } while (0)

// Expands to several statements that declare `var` and `var_r` in the caller's scope, so it cannot
// be the unbraced body of an `if`.
#define VV_DEMO_READ(var, expr)                                  \
  auto var##_r = (expr);                                         \
  if (!var##_r) return demo_fail(std::move(var##_r.error()));    \
  auto var = *var##_r
