// A whole Tessaro installation as the run command makes it: the site staged with the built
// agendo, launcher and pdxtool, an office data folder, a settings file, and the launcher in its
// headless mode starting Debian's Apache on a free port of 127.0.0.1.
// With TESSARO_E2E_HTTPS=1 the settings name an HttpsPort too: the launcher makes its
// self-signed certificate, url() gives HTTPS addresses, and the browser trusts that certificate's
// key (and no other) through trustedCertificateKeys.
import { spawn, spawnSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { get as httpsGet, request as httpsRequest } from 'node:https';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const binDir = process.env.TESSARO_BIN || join(repoRoot, 'build-test', 'bin');
export const artifactsDir =
  process.env.TESSARO_E2E_ARTIFACTS || join(dirname(binDir), 'e2e-artifacts');

// What a test needs that the machine may lack; empty when everything is there.
export function missingPrerequisites() {
  const missing = [];
  for (const program of ['agendo', 'launcher', 'pdxtool']) {
    if (!existsSync(join(binDir, program))) missing.push(join(binDir, program));
  }
  for (const file of ['/usr/sbin/apache2', '/usr/bin/chromium']) {
    if (!existsSync(file)) missing.push(file);
  }
  return missing;
}

function run(program, args, options = {}) {
  const result = spawnSync(program, args, { encoding: 'utf8', ...options });
  if (result.status !== 0) {
    throw new Error(`${program} ${args.join(' ')} failed (${result.status ?? result.signal}):\n` +
      `${result.stdout}\n${result.stderr}`);
  }
  return result.stdout;
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const httpsWanted = process.env.TESSARO_E2E_HTTPS === '1';
// Base64 SHA-256 of the public keys of the certificates the installations made (for chromium's
// --ignore-certificate-errors-spki-list: only these keys pass, only on 127.0.0.1 where the
// browser goes).
export const trustedCertificateKeys = [];

function certificateKeyHash(pem) {
  const key = new X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(key).digest('base64');
}

// The status of a page fetched with node's own client (over HTTPS with the given CA).
function fetchStatus(url, ca) {
  if (!url.startsWith('https:')) return fetch(url).then((answer) => answer.status);
  return new Promise((resolveStatus, reject) => {
    const request = httpsGet(url, { ca }, (answer) => { answer.resume(); resolveStatus(answer.statusCode); });
    request.on('error', reject);
  });
}

// node's fetch, over HTTPS with the given CA (node's fetch cannot be given one): the answer's
// status, headers and text.
function fetchWithCa(url, init, ca) {
  if (!url.startsWith('https:')) return fetch(url, init);
  return new Promise((resolveAnswer, reject) => {
    const request = httpsRequest(url, { ca, method: init?.method ?? 'GET', headers: init?.headers ?? {} }, (answer) => {
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('end', () => {
        const headers = new Headers();
        for (const [name, value] of Object.entries(answer.headers)) {
          for (const one of [value].flat()) headers.append(name, one);
        }
        const body = Buffer.concat(chunks);
        resolveAnswer({ status: answer.statusCode, headers, text: async () => body.toString('utf8') });
      });
    });
    request.on('error', reject);
    request.end(init?.body);
  });
}

// Where a sanitizer or the web module's own failure would show in the server's error log.
const kErrorLogAlarms = [/AddressSanitizer/, /LeakSanitizer/, /runtime error:/, /Premature end of script headers/, /End of script output before headers/,
  /malformed header/i, /Segmentation fault/, /exit signal/];

export class Installation {
  // makeData(dataFolder) fills the office data folder; by default pdxtool's small demo office.
  static async start({ name, makeData } = {}) {
    const install = new Installation(name ?? 'office');
    try {
      await install.#start(makeData);
    } catch (error) {
      await install.stop().catch(() => {});
      throw error;
    }
    return install;
  }

  constructor(name) {
    // The web server's user must reach every folder on the way to the scripts and the data.
    this.root = mkdtempSync(join(tmpdir(), `tessaro-e2e-${name}-`));
    chmodSync(this.root, 0o755);
    this.installFolder = join(this.root, 'install');
    this.dataFolder = join(this.root, 'daten');
    this.settingsFile = join(this.root, 'Tessaro.conf');
    this.serverFolder = join(this.installFolder, 'brisel');
    this.launcherOutput = '';
    this.launcher = null;
  }

  get errorLog() {
    const file = join(this.serverFolder, 'logs', 'error.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }

  get accessLog() {
    // In the web module's log folder (TESSARO_LOGS), or beside it where it does not know that one.
    const file = [join(this.serverFolder, 'logs', 'Tessaro.log'), join(this.serverFolder, 'scripts', 'Tessaro.log')]
      .find((candidate) => existsSync(candidate)) ?? '';
    return existsSync(file) ? readFileSync(file, 'latin1') : '';
  }

  // A request with node's own client (trusting the installation's certificate over HTTPS).
  fetch(path, init) {
    return fetchWithCa(this.url(path), init, this.ca);
  }

  url(path) {
    return this.httpsPort ? `https://127.0.0.1:${this.httpsPort}${path}` : `http://127.0.0.1:${this.port}${path}`;
  }

  // Runs pdxtool (dump, check, ...) and returns its standard output.
  pdxtool(...args) {
    return run(join(binDir, 'pdxtool'), args);
  }

  async #start(makeData) {
    run(join(repoRoot, 'launcher', 'stage_install.sh'), [this.installFolder, join(binDir, 'agendo'),
      join(binDir, 'launcher'), join(binDir, 'pdxtool')]);
    mkdirSync(this.dataFolder, { recursive: true });
    if (makeData) await makeData(this.dataFolder);
    else run(join(binDir, 'pdxtool'), ['demo', this.dataFolder, '--scale', 'small']);
    if (process.getuid?.() === 0) run('chown', ['-R', 'www-data:www-data', this.dataFolder]);

    this.port = await freePort();
    let https = '';
    if (httpsWanted) {
      do this.httpsPort = await freePort(); while (this.httpsPort === this.port);
      https = `HttpsPort=${this.httpsPort}\n`;
    }
    writeFileSync(this.settingsFile,
      `[Tessaro]\nDATEN=${this.dataFolder}/\nSERVERPORT=${this.port}\nListenAddress=127.0.0.1\n${https}`);
    chmodSync(this.settingsFile, 0o644);
    const runtime = join(this.root, 'runtime');
    mkdirSync(runtime, { mode: 0o700 });

    const env = { ...process.env, TESSARO_CONFIG: this.settingsFile, XDG_RUNTIME_DIR: runtime,
      LSAN_OPTIONS: `suppressions=${join(repoRoot, 'launcher', 'lsan.supp')}` };
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'QT_QPA_PLATFORM']) delete env[name];
    this.launcher = spawn('./launcher', ['--no-tray'], { cwd: this.installFolder, env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.launcherExit = new Promise((resolveExit) => {
      this.launcher.on('exit', (code, signal) => resolveExit({ code, signal }));
    });
    const collect = (chunk) => { this.launcherOutput += chunk.toString(); };
    this.launcher.stdout.on('data', collect);
    this.launcher.stderr.on('data', collect);

    const deadline = Date.now() + 60_000;
    while (!this.launcherOutput.includes('gestartet:')) {
      if (this.launcher.exitCode !== null || Date.now() > deadline) {
        throw new Error(`the launcher did not start the web server:\n${this.launcherOutput}\n${this.errorLog}`);
      }
      await sleep(100);
    }
    // The launcher's self-signed certificate beside the settings file.
    let ca;
    if (this.httpsPort) {
      ca = readFileSync(join(this.root, 'tessaro-https.crt'), 'utf8');
      this.ca = ca;
      trustedCertificateKeys.push(certificateKeyHash(ca));
    }
    // The start page answers once Apache listens.
    for (;;) {
      try {
        if (await fetchStatus(this.url('/index.htm'), ca) === 200) break;
      } catch { /* not listening yet */ }
      if (Date.now() > deadline) throw new Error(`no start page on port ${this.port}:\n${this.errorLog}`);
      await sleep(100);
    }
  }

  // Ends the launcher as Ctrl-C does, which shuts the web server down. Returns the problems seen:
  // a launcher that did not end cleanly, a server that stayed, alarms in the server's error log.
  async stop({ keep = false } = {}) {
    const problems = [];
    if (this.launcher && this.launcher.exitCode === null && this.launcher.signalCode === null) {
      this.launcher.kill('SIGTERM');
      const ended = await Promise.race([this.launcherExit, sleep(30_000).then(() => null)]);
      if (!ended) {
        problems.push('the launcher did not end within 30 s of SIGTERM');
        this.launcher.kill('SIGKILL');
      } else if (ended.code !== 0) {
        problems.push(`the launcher ended with ${ended.code ?? ended.signal}:\n${this.launcherOutput}`);
      }
    }
    const pidFile = join(this.serverFolder, 'run', 'httpd.pid');
    if (existsSync(pidFile)) {
      const pid = Number(readFileSync(pidFile, 'utf8'));
      let alive = pid > 0;
      for (let i = 0; alive && i < 100; ++i) {
        try { process.kill(pid, 0); await sleep(100); } catch { alive = false; }
      }
      if (alive) {
        problems.push(`the web server (pid ${pid}) still runs`);
        spawnSync(join(this.serverFolder, 'apache'), ['-k', 'shutdown']);
      }
    }
    const log = this.errorLog;
    for (const alarm of kErrorLogAlarms) {
      const line = log.split('\n').find((l) => alarm.test(l));
      if (line) problems.push(`error.log: ${line}`);
    }
    if (!keep && problems.length === 0) rmSync(this.root, { recursive: true, force: true });
    return problems;
  }
}
