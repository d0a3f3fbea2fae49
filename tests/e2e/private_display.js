// A private X server for the end-to-end files that use the clipboard or type keys: the clipboard
// and the keyboard state are the display's, shared by its clients, so no other test's program
// may own or disturb them. Also a PNG maker and xclip runs on that display, each ended by its pid.
import { spawn } from 'node:child_process';
import zlib from 'node:zlib';
import { isAlive } from './harness.js';

// An 8-bit RGBA PNG whose pixels follow seed.
export function pngBytes(width, height, seed) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 4);
    for (let x = 0; x < width; x++) row.set([(x * 7 + seed) & 255, (y * 5 + seed) & 255, seed & 255, 255], 1 + x * 4);
    rows.push(row);
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Starts a private X server; resolves with {name, offer, read, endClients, stop} once it accepts
// clients.
export function startPrivateDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let text = '';
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
    server.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(displayHandle(server, `:${text.trim()}`));
    });
  });
}

function displayHandle(server, name) {
  const clients = [];
  const run = (args, stdio) => {
    const child = spawn('xclip', args, { stdio, env: { ...process.env, DISPLAY: name } });
    clients.push(child);
    return child;
  };
  return {
    name,
    server,
    // xclip owning the clipboard with a file's content, until it is ended or loses the selection.
    offer(file, type) {
      const args = ['-quiet', '-selection', 'clipboard', '-i', file];
      if (type) args.unshift('-t', type);
      return run(args, 'ignore');
    },
    read() {
      return new Promise((resolve, reject) => {
        const child = run(['-o', '-selection', 'clipboard'], ['ignore', 'pipe', 'ignore']);
        let out = '';
        child.stdout.on('data', (d) => {
          out += d;
        });
        child.on('error', reject);
        child.on('close', () => resolve(out));
      });
    },
    endClients() {
      for (const child of clients) if (child.exitCode === null && isAlive(child.pid)) child.kill('SIGTERM');
      clients.length = 0;
    },
    stop() {
      this.endClients();
      if (isAlive(server.pid)) {
        server.removeAllListeners('exit');
        server.kill('SIGTERM');
      }
    },
  };
}
