// The console of a build: printing, the spinner, and the replay of what a
// keeping console held.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>

#include "base/base.h"

namespace {

void Keep(Console& console, ConsolePiece::Kind kind, const std::string& text) {
  console.text += text;
  if (!console.pieces.empty() && console.pieces.back().kind == kind) {
    console.pieces.back().amount += text.size();
  } else {
    console.pieces.push_back({kind, text.size()});
  }
}

const char kSpinner[] = "/-\\|";

}  // namespace

void Print(Console& console, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  if (console.keep) {
    Keep(console, ConsolePiece::kOut, text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void PrintError(Console& console, const std::string& text) {
  if (console.keep) {
    Keep(console, ConsolePiece::kErr, text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void ProgressTick(Console& console) {
  // A relaxed load: a cancelled build only has to stop soon, not at once.
  if (console.first_failure != nullptr && console.first_failure->load(std::memory_order_relaxed) < console.place) {
    throw BuildCancelled{};
  }
  if (!console.spinner) return;
  if (console.keep) {
    if (console.pieces.empty() || console.pieces.back().kind != ConsolePiece::kTicks) {
      console.pieces.push_back({ConsolePiece::kTicks, 0});
    }
    ++console.pieces.back().amount;
    return;
  }
  ++console.counter;
  if ((console.counter & 31) != 0) return;
  std::fprintf(stderr, "%c\b", kSpinner[(console.counter / 32) % 4]);
}

void ProgressTicks(Console& console, size_t count) {
  if (count == 0) return;
  // One call checks for cancellation and starts the run of ticks.
  ProgressTick(console);
  if (!console.spinner || count == 1) return;
  if (console.keep) {
    console.pieces.back().amount += count - 1;
    return;
  }
  // A character at every call that brings the counter to a multiple of 32.
  for (size_t left = count - 1; left > 0;) {
    const size_t to_next = 32 - (console.counter & 31);
    if (left < to_next) {
      console.counter = static_cast<uint8_t>(console.counter + left);
      return;
    }
    left -= to_next;
    console.counter = static_cast<uint8_t>(console.counter + to_next);
    std::fprintf(stderr, "%c\b", kSpinner[(console.counter / 32) % 4]);
  }
}

uint8_t ReplayConsole(const Console& console, uint8_t counter) {
  size_t at = 0;
  for (const ConsolePiece& piece : console.pieces) {
    if (piece.kind == ConsolePiece::kTicks) {
      // A character at every call that brings the counter to a multiple of 32.
      std::string drawn;
      size_t left = piece.amount;
      size_t to_next = 32 - (counter & 31);
      while (left >= to_next) {
        left -= to_next;
        counter = static_cast<uint8_t>(counter + to_next);
        drawn += kSpinner[(counter / 32) % 4];
        drawn += '\b';
        to_next = 32;
      }
      counter = static_cast<uint8_t>(counter + left);
      std::fwrite(drawn.data(), 1, drawn.size(), stderr);
      continue;
    }
    std::fwrite(console.text.data() + at, 1, piece.amount, piece.kind == ConsolePiece::kOut ? stdout : stderr);
    at += piece.amount;
  }
  return counter;
}

void PassOnConsole(Console& into, const Console& kept) {
  if (!into.keep) {
    into.counter = ReplayConsole(kept, into.counter);
    return;
  }
  size_t at = 0;
  for (const ConsolePiece& piece : kept.pieces) {
    if (piece.kind == ConsolePiece::kTicks) {
      if (into.pieces.empty() || into.pieces.back().kind != ConsolePiece::kTicks) {
        into.pieces.push_back({ConsolePiece::kTicks, 0});
      }
      into.pieces.back().amount += piece.amount;
      continue;
    }
    Keep(into, piece.kind, kept.text.substr(at, piece.amount));
    at += piece.amount;
  }
}
