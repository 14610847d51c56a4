// Checks the page runs against the real shell when the program is started
// with --self-test: the page is loaded with ?selftest=1, runs these instead of
// the workspace and posts one report to the shell, which prints it and sets
// its exit status. Each check goes through the same bridge the workspace
// uses, so a broken transport, id or argument check shows up here first.
import {
  call,
  eventsConnected,
  fnv1a32,
  GetFileTitle,
  GetVersion,
  isHosted,
  onEvent,
  QUALIFIER,
  ReadFile,
  SetUnsavedChanges,
  UpdateMenu,
} from './lib/bridge';
import { version } from './lib/version';

export interface SelfTestReport {
  passed: number;
  failed: number;
  lines: string[];
}

interface Check {
  name: string;
  run: () => Promise<void>;
}

/** Longest a single check may take; a hung call must not hold back the report. */
const CHECK_TIMEOUT_MS = 10_000;
/** How long the event of the round trip may take to come back. */
const EVENT_TIMEOUT_MS = 2_000;

class CheckFailed extends Error {}

function expectEqual(actual: unknown, expected: unknown, what: string): void {
  if (actual !== expected) {
    throw new CheckFailed(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

/** Runs `request` and returns its failure text; a success fails the check. */
async function failureOf(request: Promise<unknown>): Promise<string> {
  let result: unknown;
  try {
    result = await request;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new CheckFailed(`resolved with ${JSON.stringify(result)} instead of failing`);
}

function within<T>(ms: number, what: string, promise: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new CheckFailed(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/** A call whose failure the adapter would absorb, so that the check sees it. */
function rawCall(name: string, args: unknown[]): Promise<unknown> {
  return call(name, fnv1a32(QUALIFIER + name), args);
}

async function expectAnswer(target: string, status: number, body: string | RegExp): Promise<void> {
  const response = await fetch(target);
  const text = await response.text();
  expectEqual(response.status, status, `status of ${target}`);
  if (typeof body === 'string') {
    expectEqual(text, body, `body of ${target}`);
  } else if (!body.test(text)) {
    throw new CheckFailed(`body of ${target} does not match ${String(body)}: ${JSON.stringify(text.slice(0, 80))}`);
  }
}

const checks: Check[] = [
  {
    name: 'GetVersion answers the release number',
    run: async () => expectEqual(await GetVersion(), version, 'version'),
  },
  {
    name: 'ReadFile of a missing file fails with the system text',
    run: async () => {
      const message = await failureOf(ReadFile('/nonexistent-tarnwick-self-test/missing.md'));
      if (!message.includes('No such file or directory')) throw new CheckFailed(`failure text: ${message}`);
    },
  },
  {
    name: 'five overlapping calls each get their own answer',
    run: async () => {
      const names = [1, 2, 3, 4, 5].map((i) => `doc-${i}.md`);
      const titles = await Promise.all(names.map((n, i) => GetFileTitle(`/tmp/tarnwick-self-test-${i}/${n}`)));
      expectEqual(JSON.stringify(titles), JSON.stringify(names), 'titles');
    },
  },
  {
    name: 'an event comes back without data',
    run: async () => {
      let off = (): void => {};
      const received = new Promise<unknown[]>((resolve) => {
        off = onEvent('menu-new-tab', (...args: unknown[]) => resolve(args));
      });
      try {
        await eventsConnected();
        await rawCall('MenuNewTab', []);
        const args = await within(EVENT_TIMEOUT_MS, 'the event "menu-new-tab"', received);
        expectEqual(args[0], undefined, 'event data');
      } finally {
        off();
      }
    },
  },
  {
    name: 'UpdateMenu takes a map of labels',
    run: async () => {
      await UpdateMenu({ menuFile: 'File', currentLocale: 'de' });
    },
  },
  {
    name: 'SetWindowTitle is accepted',
    run: async () => {
      await rawCall('SetWindowTitle', ['Self-test']);
    },
  },
  {
    name: 'local resource without a path is a bad request',
    run: () => expectAnswer('/local-resource', 400, 'bad request\n'),
  },
  {
    name: 'local resource that is no image is refused',
    run: () => expectAnswer(`/local-resource?path=${encodeURIComponent('/etc/passwd')}`, 403, 'unsupported file type\n'),
  },
  {
    name: 'the page itself is served',
    run: () => expectAnswer('/', 200, /<div id="app">/),
  },
  {
    name: 'a call with arguments of the wrong type fails with a text',
    run: async () => {
      const message = await failureOf(rawCall('SetUnsavedChanges', ['yes']));
      if (message.trim() === '') throw new CheckFailed('the failure has no text');
    },
  },
];

/** Runs every check, one after the other, and collects the report. */
export async function runSelfTest(): Promise<SelfTestReport> {
  const report: SelfTestReport = { passed: 0, failed: 0, lines: [] };
  for (const check of checks) {
    try {
      // Outside the shell the adapters answer with neutral values, some of
      // which would pass a check by accident.
      if (!isHosted()) throw new CheckFailed('the page is not hosted by the shell');
      await within(CHECK_TIMEOUT_MS, 'the check', check.run());
      report.passed++;
      report.lines.push(`ok - ${check.name}`);
    } catch (error) {
      report.failed++;
      const detail = error instanceof Error ? error.message : String(error);
      report.lines.push(`not ok - ${check.name}: ${detail.replace(/\s*\n\s*/g, ' ')}`);
    }
  }
  return report;
}

/**
 * Runs the checks, shows the report in `target` (for a person who opened
 * ?selftest=1 in a browser) and posts it to the shell. Afterwards it reports
 * unsaved changes, which the shell uses to check its close guard.
 */
export async function selfTest(target: HTMLElement): Promise<void> {
  const report = await runSelfTest();
  const pre = document.createElement('pre');
  pre.textContent = [...report.lines, `${report.passed} passed, ${report.failed} failed`].join('\n');
  target.replaceChildren(pre);

  const receiver = window.webkit?.messageHandlers?.tarnwickSelfTest;
  if (receiver) {
    // Not awaited: a shell that answers the post late must not hold back the rest.
    void Promise.resolve(receiver.postMessage(JSON.stringify(report))).catch((error: unknown) =>
      console.error('self-test: posting the report failed:', error),
    );
  } else {
    console.error('self-test: no "tarnwickSelfTest" message handler; report:', report);
  }
  // Only now: the shell must have the report before its close guard starts.
  await SetUnsavedChanges(true);
}
