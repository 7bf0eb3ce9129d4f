// What a second start pays to reach a running instance: finding its window and one data-block send with
// the answer, for a hand-over sized block and for a large channel block.
#include "basic_lib/local_ipc.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

const QString kName = QStringLiteral("bench-window");
local_ipc::RemoteWindow g_target;

void BM_FindWindow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(local_ipc::FindWindow(kName));
}
BENCHMARK(BM_FindWindow);

void BM_SendCopyDataRoundTrip(benchmark::State& state) {
  const QByteArray block(static_cast<qsizetype>(state.range(0)), 'x');
  for (auto _ : state) {
    const LRESULT r = local_ipc::SendCopyData(g_target, 0, 0x22678201, block, 5000);
    if (r != block.size() + 1) state.SkipWithError("no answer");
  }
  state.SetBytesProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_SendCopyDataRoundTrip)->Arg(0)->Arg(512)->Arg(64 * 1024)->Arg(1024 * 1024);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  QCoreApplication app(argc, argv);

  // The receiving window lives on its own thread's event loop, as the running instance's UI thread.
  QThread owner;
  owner.start();
  QObject context;
  context.moveToThread(&owner);
  std::unique_ptr<local_ipc::CLocalWindow> window;
  QMetaObject::invokeMethod(
      &context,
      [&] {
        window = std::make_unique<local_ipc::CLocalWindow>(
            kName, [](const local_ipc::Request& r) { return LRESULT(r.bytes.size() + 1); },
            local_ipc::kMaxChannelBlock);
      },
      Qt::BlockingQueuedConnection);
  g_target = local_ipc::FindWindow(kName);
  if (!g_target.valid()) return 1;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  QMetaObject::invokeMethod(&context, [&] { window.reset(); }, Qt::BlockingQueuedConnection);
  owner.quit();
  owner.wait();
  return 0;
}
