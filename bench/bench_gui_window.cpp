// The main window with big captures, on the offscreen platform: the timer's refresh while frames
// arrive at a high rate, selecting, scrolling and sorting a 1,000,000-frame list, loading such a
// file, and painting a 64 KiB frame in the hex view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "bench/bench_frames.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/date_time.h"
#include "core/shared/settings.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/hex_view.h"

namespace {

using tw::gui::TFormMain;

constexpr int kMillion = 1000000;

// The window's named parts (their members are its own).
template <class T>
T* Child(const QObject& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

TFormMain& Window() {
  static TFormMain* window = [] {
    auto* w = new TFormMain;
    w->resize(1280, 800);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *window;
}

void FillList(int count) {
  tw::ClearCaptureBuffer();
  tw::TBufferPolicy policy = tw::CaptureList().BufferPolicy();
  policy.MemAllocated = 2 * kMillion;
  tw::CaptureList().SetBufferPolicy(policy);
  static const auto frames = tw::bench::MixedFrames(4096);
  for (int i = 0; i < count; ++i) {
    const auto& f = frames[static_cast<size_t>(i) * 2654435761u % frames.size()];
    tw::StorePacket(f.data(), static_cast<uint16_t>(f.size()),
                    45000.0 + static_cast<double>(int64_t{i} * 7919 % kMillion) * 1e-6);
  }
  Window().RefreshCaptureView(true);
  QApplication::processEvents();
}

void Repaint() {
  Child<QTableView>(Window(), "lvMainView")->viewport()->repaint();
}

// One timer tick (count, meter, status bar, auto-scroll) and the repaint it causes, while
// another thread stores frames: 100,000 a second (range 100000), or as fast as it can (0).
void BM_TimerTickDuringCapture(benchmark::State& state) {
  const int64_t rate = state.range(0);
  FillList(0);
  tw::Settings().AutoScroll = true;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> stored{0};
  std::thread producer([&] {
    const auto frames = tw::bench::MixedFrames(256);
    size_t i = 0;
    auto begin = std::chrono::steady_clock::now();
    while (!stop.load(std::memory_order_relaxed)) {
      // Paced in bursts of 1000 frames, as a capture queue delivers them.
      if (rate > 0) {
        auto due = begin + std::chrono::microseconds(static_cast<int64_t>(i) * 1000000 / rate);
        std::this_thread::sleep_until(due);
      }
      for (int k = 0; k < 1000; ++k) {
        const auto& f = frames[i++ % frames.size()];
        tw::StorePacket(f.data(), static_cast<uint16_t>(f.size()), tw::NowDateTime());
      }
      stored.fetch_add(1000, std::memory_order_relaxed);
      if (tw::CaptureListCount() > 1500000) tw::ClearCaptureBuffer();
    }
  });
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Window().TimerTimer();
    Repaint();
    state.PauseTiming();
    // Between ticks the producer goes on for a while, as it does between two real ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QApplication::processEvents();
    state.ResumeTiming();
  }
  stop = true;
  producer.join();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  state.counters["frames_per_s"] = static_cast<double>(stored.load()) / seconds;
  tw::Settings().AutoScroll = false;
}
BENCHMARK(BM_TimerTickDuringCapture)
    ->Arg(100000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// The tick that brings 100,000 new rows into the list (one second at 100,000 frames/s).
void BM_TimerTickAfter100kFrames(benchmark::State& state) {
  FillList(kMillion / 2);
  static const auto frames = tw::bench::MixedFrames(256);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 100000; ++i) {
      const auto& f = frames[static_cast<size_t>(i) % frames.size()];
      tw::StorePacket(f.data(), static_cast<uint16_t>(f.size()), 45001.0);
    }
    state.ResumeTiming();
    Window().TimerTimer();
    Repaint();
  }
}
BENCHMARK(BM_TimerTickAfter100kFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// Selecting a row of a 1,000,000-frame list: hex view and decode tree of the frame.
void BM_SelectRowOfMillion(benchmark::State& state) {
  if (tw::CaptureListCount() != static_cast<size_t>(kMillion)) FillList(kMillion);
  std::mt19937 random(7);
  for (auto _ : state) {
    int row = static_cast<int>(random() % kMillion);
    Window().SelectRow(row);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_SelectRowOfMillion)->Unit(benchmark::kMillisecond);

// Jumping to a random place of the 1,000,000-row list and painting it.
void BM_ScrollMillion(benchmark::State& state) {
  if (tw::CaptureListCount() != static_cast<size_t>(kMillion)) FillList(kMillion);
  QScrollBar* bar = Child<QTableView>(Window(), "lvMainView")->verticalScrollBar();
  std::mt19937 random(11);
  for (auto _ : state) {
    bar->setValue(static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)));
    Repaint();
  }
}
BENCHMARK(BM_ScrollMillion)->Unit(benchmark::kMillisecond);

// A header click on a 1,000,000-row list: sort, then the repaint.
void BM_HeaderClickSortMillion(benchmark::State& state) {
  if (tw::CaptureListCount() != static_cast<size_t>(kMillion)) FillList(kMillion);
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Window().lvMainViewColumnClick(column);
    Repaint();
  }
  state.SetLabel(tw::kPacketListColumnCaptions[static_cast<size_t>(column)]);
}
BENCHMARK(BM_HeaderClickSortMillion)
    ->Arg(tw::colTime)
    ->Arg(tw::colIPSource)
    ->Arg(tw::colProtocol)
    ->Arg(tw::colFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// Loading a 1,000,000-frame capture file with the progress window, and showing the list.
void BM_LoadMillionFile(benchmark::State& state) {
  std::filesystem::path file = std::filesystem::temp_directory_path() / "tarnwick-bench-1m.cap";
  if (!std::filesystem::exists(file)) {
    FillList(kMillion);
    tw::SessionSave(file.string(), false);
  }
  for (auto _ : state) {
    state.PauseTiming();
    tw::ClearCaptureBuffer();
    Window().RefreshCaptureView(true);
    state.ResumeTiming();
    Window().SessionLoadFile(QString::fromStdString(file.string()));
    Window().TimerTimer();
    Repaint();
  }
  state.counters["frames"] = static_cast<double>(tw::CaptureListCount());
}
BENCHMARK(BM_LoadMillionFile)->Unit(benchmark::kMillisecond)->Iterations(2);

// Painting a 64 KiB frame in the hex view at a random place, with everything selected.
void BM_HexViewPaint64K(benchmark::State& state) {
  static tw::gui::THexView* view = [] {
    auto* v = new tw::gui::THexView;
    v->resize(700, 600);
    v->show();
    QByteArray data(65535, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    v->SetData(data);
    v->SelectAll();
    QApplication::processEvents();
    return v;
  }();
  std::mt19937 random(5);
  QScrollBar* bar = view->verticalScrollBar();
  for (auto _ : state) {
    bar->setValue(static_cast<int>(random() % static_cast<unsigned>(bar->maximum() + 1)));
    benchmark::DoNotOptimize(view->viewport()->grab());
  }
}
BENCHMARK(BM_HexViewPaint64K)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(std::filesystem::temp_directory_path() / "tarnwick-bench-1m.cap");
  return 0;
}
