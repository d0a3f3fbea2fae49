// A stand-in for the Messages API on 127.0.0.1, so that the real `claude` program runs in tests
// with no network. A main request (one that offers the agent's many tools) takes the next scripted
// step; side requests (a title, a summary) get a short text. What the program sends after a step,
// the `tool_result` of its last `tool_use`, tells what became of that tool call: its output when
// it ran, the refusal text when the user (or mission control) said no.
import http from 'node:http';

// A main request offers the program's tool set; side requests offer none or a few.
const MAIN_REQUEST_MIN_TOOLS = 5;

function sse(res, event, data) {
  res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

let messageCounter = 0;

// Streams one assistant message: an optional text block, then an optional tool call whose input
// arrives as one `input_json_delta`.
function streamMessage(res, model, { text, tool }) {
  const id = `msg_fake_${++messageCounter}`;
  res.writeHead(200, {
    'content-type': 'text/event-stream',
    'cache-control': 'no-cache',
    connection: 'keep-alive',
    'request-id': `req_fake_${messageCounter}`,
  });
  sse(res, 'message_start', {
    type: 'message_start',
    message: {
      id, type: 'message', role: 'assistant', model, content: [], stop_reason: null,
      stop_sequence: null, usage: { input_tokens: 10, output_tokens: 1 },
    },
  });
  let index = 0;
  if (text) {
    sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
    sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'text_delta', text } });
    sse(res, 'content_block_stop', { type: 'content_block_stop', index });
    index += 1;
  }
  if (tool) {
    const toolId = `toolu_fake_${messageCounter}`;
    sse(res, 'content_block_start', {
      type: 'content_block_start', index,
      content_block: { type: 'tool_use', id: toolId, name: tool.name, input: {} },
    });
    sse(res, 'content_block_delta', {
      type: 'content_block_delta', index,
      delta: { type: 'input_json_delta', partial_json: JSON.stringify(tool.input) },
    });
    sse(res, 'content_block_stop', { type: 'content_block_stop', index });
  }
  sse(res, 'message_delta', {
    type: 'message_delta',
    delta: { stop_reason: tool ? 'tool_use' : 'end_turn', stop_sequence: null },
    usage: { output_tokens: 5 },
  });
  sse(res, 'message_stop', { type: 'message_stop' });
  res.end();
}

// 2.0.x releases warm their sub-agents up at start: requests with a tool set of their own and the
// one user text "Warmup". They are side requests, else they would take the scripted steps.
function isWarmup(body) {
  const first = Array.isArray(body.messages) ? body.messages[0] : null;
  const content = typeof first?.content === 'string' ? [{ type: 'text', text: first.content }] : first?.content;
  return body.messages?.length === 1 && Array.isArray(content) && content.length === 1 && content[0].text === 'Warmup';
}

function isMainRequest(body) {
  return Array.isArray(body.tools) && body.tools.length >= MAIN_REQUEST_MIN_TOOLS && !isWarmup(body);
}

// The text of a `tool_result` block: a string or a list of text blocks.
function resultText(block) {
  if (typeof block.content === 'string') return block.content;
  if (Array.isArray(block.content)) return block.content.map((c) => c.text ?? '').join('');
  return '';
}

// The last `tool_result` a request carries, as {toolUseId, text, isError}, or null.
export function lastToolResult(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  for (let m = messages.length - 1; m >= 0; m -= 1) {
    const content = Array.isArray(messages[m].content) ? messages[m].content : [];
    for (let c = content.length - 1; c >= 0; c -= 1) {
      if (content[c].type === 'tool_result') {
        return { toolUseId: content[c].tool_use_id, text: resultText(content[c]), isError: !!content[c].is_error };
      }
    }
  }
  return null;
}

// steps: [{text?, tool?: {name, input}}], one per main request, in order; once they are used up a
// main request ends the turn with `doneText`. Returns {port, baseUrl, mainRequests, push(step),
// script(steps), waitForMainRequest(n, timeoutMs), close()}; mainRequests holds the parsed bodies.
export async function startFakeMessagesApi({ steps = [], doneText = 'Fait.', sideText = 'Titre' } = {}) {
  const queue = [...steps];
  const mainRequests = [];
  const waiters = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const path = (req.url || '').split('?')[0];
      if (req.method !== 'POST' || !path.endsWith('/v1/messages')) {
        // Token counts and other side calls: answered plainly so that the program moves on.
        res.writeHead(path.endsWith('/count_tokens') ? 200 : 404, { 'content-type': 'application/json' });
        res.end(path.endsWith('/count_tokens') ? '{"input_tokens":10}' : '{}');
        return;
      }
      let body = {};
      try { body = JSON.parse(Buffer.concat(chunks).toString('utf8')); } catch { body = {}; }
      const model = typeof body.model === 'string' ? body.model : 'claude-fake';
      if (!isMainRequest(body)) {
        if (body.stream) streamMessage(res, model, { text: sideText });
        else {
          res.writeHead(200, { 'content-type': 'application/json' });
          res.end(JSON.stringify({
            id: `msg_fake_${++messageCounter}`, type: 'message', role: 'assistant', model,
            content: [{ type: 'text', text: sideText }], stop_reason: 'end_turn', stop_sequence: null,
            usage: { input_tokens: 10, output_tokens: 1 },
          }));
        }
        return;
      }
      mainRequests.push(body);
      const step = queue.shift() ?? { text: doneText };
      streamMessage(res, model, step);
      for (const w of waiters.splice(0)) w();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    baseUrl: `http://127.0.0.1:${port}`,
    mainRequests,
    push(step) { queue.push(step); },
    // Replaces the steps still to come: a program started next plays these, whatever the last
    // one left unused.
    script(next) { queue.splice(0, queue.length, ...next); },
    // Resolves once at least n main requests arrived; rejects after timeoutMs.
    async waitForMainRequest(n, timeoutMs = 30000) {
      const deadline = Date.now() + timeoutMs;
      while (mainRequests.length < n) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`the program sent ${mainRequests.length} main requests, not ${n}`);
        await new Promise((resolve) => {
          const t = setTimeout(resolve, left);
          waiters.push(() => { clearTimeout(t); resolve(); });
        });
      }
      return mainRequests[n - 1];
    },
    close() {
      return new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); });
    },
  };
}

// The HOME folder and environment in which the real program starts with no login, no onboarding
// and the given folders trusted. apiKey: any "sk-ant-api03-…" text.
export const FAKE_API_KEY = 'sk-ant-api03-fakefakefakefakefakefakefakefakefakefake-testkeyAA';

// A trusted project's entry; 1.0.x releases fail at start when its allowedTools list is missing.
export function trustedProject() {
  return { hasTrustDialogAccepted: true, allowedTools: [] };
}

export function claudeHomeConfig(trustedFolders = [], apiKey = FAKE_API_KEY) {
  const projects = {};
  for (const f of trustedFolders) projects[f] = trustedProject();
  return {
    hasCompletedOnboarding: true,
    theme: 'dark',
    customApiKeyResponses: { approved: [apiKey.slice(-20)], rejected: [] },
    projects,
  };
}

export function claudeEnvironment(baseUrl, apiKey = FAKE_API_KEY) {
  return {
    ANTHROPIC_API_KEY: apiKey,
    ANTHROPIC_BASE_URL: baseUrl,
    DISABLE_AUTOUPDATER: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_TELEMETRY: '1',
  };
}
