/*
 * Keeps one current stop token per thread; each scope swaps its own in and restores the previous
 * one when it ends.
 */
#include "app/base/scoped_stop_token.h"

#include <utility>

namespace vantu::lib {

namespace {
thread_local std::stop_token thread_stop;
}  // namespace

ScopedStopToken::ScopedStopToken(std::stop_token token) : previous_(std::exchange(thread_stop, std::move(token))) {}
ScopedStopToken::~ScopedStopToken() { thread_stop = std::move(previous_); }

std::stop_token thread_stop_token() { return thread_stop; }

}  // namespace vantu::lib
