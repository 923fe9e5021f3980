// Engines that JavaScript drops go entirely: their worker threads stop and
// their memory returns. 1,000 engines are made and dropped in a loop, with a
// collection after every 50; the process's thread count and resident memory
// are measured after a warm-up and at the end. Run as `node --expose-gc`,
// with the add-on's path in SCENE_LOGIC_ADDON.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { Worker } = require('node:worker_threads');

const sceneLogic = require(process.env.SCENE_LOGIC_ADDON);

function threadCount() {
  return Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
}

async function collect() {
  globalThis.gc();
  await new Promise((resolve) => setImmediate(resolve));
}

async function makeAndDrop(count) {
  for (let i = 0; i < count; ++i) {
    const engine = sceneLogic.getEngine();
    new Uint8Array(engine.dirtyEntities)[0] = i;  // touch it, as a game would
    if ((i + 1) % 50 === 0) await collect();
  }
  await collect();
  await collect();
}

test('1,000 engines made and dropped keep the thread count and resident memory flat', async (t) => {
  await makeAndDrop(200);  // warm-up: the growth of V8, the allocators and (sanitizer builds) the quarantine
  const threadsBefore = threadCount();
  const rssBefore = process.memoryUsage().rss;
  const liveThreads = [];
  {
    const kept = Array.from({ length: 3 }, () => sceneLogic.getEngine());
    liveThreads.push(threadCount() - threadsBefore);
    kept.length = 0;
  }
  await makeAndDrop(1000);
  const threadsAfter = threadCount();
  const rssAfter = process.memoryUsage().rss;
  const mib = (bytes) => (bytes / 1048576).toFixed(1);
  t.diagnostic(`threads ${threadsBefore} -> ${threadsAfter} (3 live engines: +${liveThreads[0]})`);
  t.diagnostic(`rss ${mib(rssBefore)} MiB -> ${mib(rssAfter)} MiB (${mib(rssAfter - rssBefore)} MiB)`);
  assert.equal(liveThreads[0], 12, 'each live engine runs its four workers');
  assert.equal(threadsAfter, threadsBefore);
  // A leak of the engines would keep about 100 KiB of shared blocks and
  // four thread stacks each: over 100 MiB for 1,000 of them.
  assert.ok(rssAfter - rssBefore < 40 * 1048576, `rss grew by ${mib(rssAfter - rssBefore)} MiB`);
});

test("engines a Worker still holds when it ends stop with the Worker's environment", async (t) => {
  const runWorker = () =>
    new Promise((resolve, reject) => {
      const worker = new Worker(
        `
        const sceneLogic = require(require('node:worker_threads').workerData);
        globalThis.kept = [sceneLogic.getEngine(), sceneLogic.getEngine()];
        `,
        { eval: true, workerData: process.env.SCENE_LOGIC_ADDON },
      );
      worker.once('error', reject);
      worker.once('exit', resolve);
    });
  await runWorker();  // warm-up: node's own threads for Workers
  const threadsBefore = threadCount();
  for (let i = 0; i < 5; ++i) assert.equal(await runWorker(), 0);
  t.diagnostic(`threads ${threadsBefore} -> ${threadCount()} after 5 Workers that kept 2 engines each`);
  assert.equal(threadCount(), threadsBefore);
});
