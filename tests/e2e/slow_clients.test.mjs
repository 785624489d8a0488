// Slow clients do not take the office's web server away: 60 connections that send one byte of a
// request every 5 seconds (and come back when the server closes them) are held while an employee
// logs in again and again. Every login is answered; the server cuts the slow connections.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';

import { Installation, missingPrerequisites } from './lib/installation.mjs';

const missing = missingPrerequisites();
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

const kSlowConnections = 60;
const kByteEvery = 5_000;       // ms between two bytes of a slow client
const kHoldFor = 30_000;        // ms the slow clients are held while logging in
const kLoginEvery = 5_000;
const kLoginPatience = 10_000;  // ms a login may take before it counts as not answered
const kRequest = 'GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ' + 'a'.repeat(200);

// One slow client: connects, sends one byte every kByteEvery ms, reconnects when closed.
class SlowClient {
  constructor(port, counts) {
    this.port = port;
    this.counts = counts;
    this.stopped = false;
    this.open();
  }

  open() {
    this.sent = 0;
    this.socket = connect(this.port, '127.0.0.1');
    this.socket.on('connect', () => { this.counts.connected += 1; this.sendByte(); });
    this.socket.on('data', () => { this.counts.answered += 1; });
    this.socket.on('error', () => {});
    this.socket.on('close', () => {
      clearTimeout(this.timer);
      if (this.stopped) return;
      this.counts.closedByServer += 1;
      this.open();
    });
  }

  sendByte() {
    if (this.stopped || this.socket.destroyed) return;
    this.socket.write(kRequest[this.sent % kRequest.length]);
    this.sent += 1;
    this.timer = setTimeout(() => this.sendByte(), kByteEvery);
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.timer);
    this.socket.destroy();
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A login on a connection of its own (node's fetch would reuse one that the busy server may have
// closed meanwhile, as Apache does with idle keep-alive connections when its workers run short;
// a browser sends again then, fetch fails): the status and the page.
function login(port) {
  const body = 'Benutzer=DEMO&Password=GAST&Anfrage=Termine';
  return new Promise((resolveAnswer, reject) => {
    const sent = request({
      host: '127.0.0.1', port, method: 'POST', path: '/scripts/agendo.exe/tessaro', agent: false,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length },
      signal: AbortSignal.timeout(kLoginPatience),
    }, (answer) => {
      const chunks = [];
      answer.on('data', (chunk) => chunks.push(chunk));
      answer.on('end', () => resolveAnswer({ status: answer.statusCode, page: Buffer.concat(chunks).toString('utf8') }));
      answer.on('error', reject);
    });
    sent.on('error', reject);
    sent.end(body);
  });
}

describe('slow clients', { skip: kSkip, timeout: 300_000 }, () => {
  let office;
  const clients = [];
  const counts = { connected: 0, answered: 0, closedByServer: 0 };

  before(async () => {
    office = await Installation.start({ name: 'slow' });
  });

  after(async () => {
    for (const client of clients) client.stop();
    const problems = (await office?.stop()) ?? [];
    assert.deepEqual(problems, [], 'the installation shut down with problems');
  });

  test('60 connections sending one byte every 5 s while an employee logs in', async () => {
    for (let i = 0; i < kSlowConnections; ++i) clients.push(new SlowClient(office.port, counts));
    await sleep(2_000);
    assert.ok(counts.connected >= kSlowConnections, `only ${counts.connected} slow connections made`);

    const logins = [];
    const end = Date.now() + kHoldFor;
    while (Date.now() < end) {
      const started = Date.now();
      let outcome;
      try {
        const { status, page } = await login(office.port);
        outcome = status === 200 && page.includes('<title>Tessaro Online – Termine</title>') ? 'ok' : `status ${status}`;
      } catch (error) {
        outcome = error.name === 'AbortError' || error.name === 'TimeoutError'
          ? `not answered within ${kLoginPatience / 1000} s`
          : `failed: ${error.code ?? error.message}`;
      }
      logins.push({ after: started - end + kHoldFor, outcome });
      await sleep(Math.max(0, kLoginEvery - (Date.now() - started)));
    }
    assert.deepEqual(logins.filter((l) => l.outcome !== 'ok'), [], 'logins not answered');
    assert.ok(logins.length >= 4, `only ${logins.length} logins tried`);
    // The server ends connections that send their request too slowly.
    assert.ok(counts.closedByServer > 0, 'no slow connection was closed by the server');
  });
});
