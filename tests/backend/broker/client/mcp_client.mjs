// A real MCP client for the broker tests, on the official TypeScript SDK. The test
// drives it with one JSON command a line on standard input and reads one JSON answer
// a line, each carrying the command's "tag". Commands run at once, so a call that
// waits for the user's approval does not hold up the next command.
//   {"tag","op":"connect","session","configuration"}  starts the server entry of a "grant" result
//   {"tag","op":"tools","session"}                      tool names
//   {"tag","op":"call","session","name","arguments"}    a tool call
//   {"tag","op":"close","session"}                      ends the session; answers with its stderr
import readline from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const sessions = new Map();
const write = (answer) => process.stdout.write(JSON.stringify(answer) + '\n');
// Approvals wait for a person; the SDK's 60-second default would end the call first.
const patient = { timeout: 10 * 60 * 1000 };

async function run(command) {
  const { tag, op, session } = command;
  try {
    if (op === 'connect') {
      const entry = Object.values(command.configuration.mcpServers)[0];
      const transport = new StdioClientTransport({
        command: entry.command, args: entry.args, env: entry.env, stderr: 'pipe',
      });
      const state = { transport, stderr: '' };
      transport.stderr.on('data', (chunk) => { state.stderr += chunk.toString(); });
      state.client = new Client({ name: 'trelvik-broker-test', version: '1.0.0' });
      sessions.set(session, state);
      await state.client.connect(transport, patient);
      write({ tag, ok: true, server: state.client.getServerVersion() });
    } else if (op === 'tools') {
      const { tools } = await sessions.get(session).client.listTools(undefined, patient);
      write({ tag, ok: true, tools: tools.map((t) => t.name) });
    } else if (op === 'call') {
      const result = await sessions.get(session).client.callTool(
        { name: command.name, arguments: command.arguments ?? {} }, undefined, patient);
      write({ tag, ok: true, result });
    } else if (op === 'close') {
      const state = sessions.get(session);
      await state.client.close();
      write({ tag, ok: true, stderr: state.stderr });
    } else {
      write({ tag, ok: false, error: `unknown op ${op}` });
    }
  } catch (error) {
    write({ tag, ok: false, error: String(error?.message ?? error), code: error?.code ?? null,
      stderr: sessions.get(session)?.stderr ?? '' });
  }
}

const pending = [];
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim() !== '') pending.push(run(JSON.parse(line)));
}).on('close', async () => {
  await Promise.allSettled(pending);
  for (const state of sessions.values()) await state.client.close().catch(() => {});
  process.exit(0);
});
