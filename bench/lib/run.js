// The common frame of the page benchmarks.

// Runs a benchmark's main; a failure is printed and ends the process with status 1, even when
// something it started still holds the event loop.
export function runBench(main) {
  main().catch((err) => {
    console.error(err);
    process.exit(1);
  });
}

// Ends every session the benchmark started in the IDE, then the IDE itself.
export async function stopIdeAndSessions(ide) {
  await ide.invoke('pty_kill_all').catch(() => {});
  await ide.stop();
}
