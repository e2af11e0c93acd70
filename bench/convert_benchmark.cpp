// Throughput of the in-memory body conversion on plain and formatted text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "convert/convert.h"

namespace {

class NullSink final : public fcdoc::ByteSink {
 public:
  // Keeps only the count, so that the time measured is the conversion's and not that of storing
  // its output.
  bool Write(const fcdoc::Byte*, std::size_t size) override {
    written += size;
    return true;
  }
  std::size_t written = 0;
};

// Words of 2-8 letters, a line end every 60-80 bytes; with `formatted`, about
// 5% of the words are bold, underlined or emphasised pairs and about 1% of the
// letters upper-half characters.
std::string MakeBody(bool formatted, std::size_t size) {
  // The fixed seed gives the same body in every run, so that timings can be compared.
  std::mt19937 rng(437);
  std::string body;
  std::size_t line = 0;
  while (body.size() < size) {
    const int letters = 2 + static_cast<int>(rng() % 7);
    const bool styled = formatted && rng() % 20 == 0;
    // One of 0x81, 0x82 or 0x84, held for the whole word: with 0x82, a styled 'a' (0x61) becomes
    // the pair 0xE1 0x82.
    const char attribute = static_cast<char>(0x80 | (1 << (rng() % 3)));
    for (int i = 0; i < letters; ++i) {
      const char letter = static_cast<char>('a' + rng() % 26);
      if (formatted && rng() % 100 == 0) {
        body += {'\x82', '\x88'};
      } else if (styled) {
        body += {static_cast<char>(letter + 0x80), attribute};
      } else {
        body += letter;
      }
    }
    body += ' ';
    // Counts letters and the space, not bytes: a pair adds one here but two to the body. The limit
    // below is drawn afresh after each word, from 60 to 79.
    line += letters + 1;
    if (line > 60 + rng() % 20) {
      body += rng() % 2 ? "\x0D\x80" : "\x0D\xE0\x81";
      line = 0;
    }
  }
  return body;
}

void Convert(benchmark::State& state, bool formatted) {
  // 16 MiB, made before the timed loop so that making it is not measured; the last word can carry
  // it slightly past that size.
  const std::string body = MakeBody(formatted, 16 << 20);
  const auto* bytes = reinterpret_cast<const fcdoc::Byte*>(body.data());
  for (auto _ : state) {
    // Each iteration gets a new sink and converter, so no state or count carries over from the one
    // before.
    NullSink sink;
    fcdoc::BodyConverter converter(sink);
    for (std::size_t at = 0; at < body.size(); at += 128 * 1024) {
      converter.Feed({bytes + at, std::min<std::size_t>(128 * 1024, body.size() - at)});
    }
    converter.Finish();
    benchmark::DoNotOptimize(sink.written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_PlainBody(benchmark::State& state) { Convert(state, false); }
void BM_FormattedBody(benchmark::State& state) { Convert(state, true); }

BENCHMARK(BM_PlainBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormattedBody)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
