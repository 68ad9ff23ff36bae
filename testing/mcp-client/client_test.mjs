// Drives the built vantu_mcp with the official MCP TypeScript client over
// stdio, as a coding assistant would: connect, list the tools, call each one.
//
//   node client_test.mjs <path of vantu_mcp> <path of vantu_replay>
//
// vantu_replay --init-db makes the fresh database the desktop program would.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [serverBin, replayBin] = process.argv.slice(2);
if (!serverBin || !replayBin) {
  console.error('usage: node client_test.mjs <vantu_mcp> <vantu_replay>');
  process.exit(2);
}

const TOOLS = [
  'vantu_which_project',
  'vantu_create_project',
  'vantu_list_tasks',
  'vantu_add_task',
  'vantu_update_task',
  'vantu_complete_task',
  'vantu_list_comments',
  'vantu_add_comment',
];

const dir = mkdtempSync(join(tmpdir(), 'vantu-mcp-client-'));
let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}`);
    console.log(error);
  }
}

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

const db = join(dir, 'vantu.db');
const init = spawnSync(replayBin, ['--init-db', db], { encoding: 'utf8' });
assert.equal(init.status, 0, `--init-db failed: ${init.stderr}`);

const transport = new StdioClientTransport({
  command: serverBin,
  args: [],
  env: { PATH: process.env.PATH ?? '', VANTU_DB: db, VANTU_CWD: join(dir, 'Backend'), XDG_DATA_HOME: dir },
  stderr: 'pipe',
});
const client = new Client({ name: 'vantu-test-client', version: '1.0.0' });

try {
  await check('connects and names itself', async () => {
    await client.connect(transport);
    assert.deepEqual(client.getServerVersion(), { name: 'vantu', version: '1.0.74' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    await client.ping();
  });

  await check('lists the eight tools in order', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      TOOLS,
    );
    for (const tool of tools) assert.equal(tool.inputSchema.type, 'object');
    assert.deepEqual(tools[7].inputSchema.required, ['task_id', 'body']);
  });

  await check('a call before any project fails as a tool result', async () => {
    const result = await client.callTool({ name: 'vantu_which_project', arguments: {} });
    assert.equal(result.isError, true);
    assert.equal(text(result), 'this Vantu install has no projects yet');
  });

  let taskId;
  await check('calls every tool', async () => {
    const call = async (name, args) => {
      const result = await client.callTool({ name, arguments: args });
      assert.equal(result.isError, undefined, `${name}: ${text(result)}`);
      return text(result);
    };
    assert.match(await call('vantu_create_project', { name: 'Backend' }), /^Created project Backend\./);
    assert.equal(
      await call('vantu_which_project', {}),
      `Project: Backend\nMatched by: working directory ${join(dir, 'Backend')}`,
    );
    assert.equal(
      await call('vantu_add_task', { title: 'Fix the login form', priority: 'high', estimate_minutes: 30 }),
      'Added to Backend: Fix the login form',
    );
    const listed = await call('vantu_list_tasks', { fields: 'brief' });
    const match = listed.match(/^Backend - 1 open task\(s\):\n- (\S+) · Fix the login form · \[high\] 30m\n$/);
    assert.ok(match, listed);
    taskId = match[1];
    assert.equal(
      await call('vantu_update_task', { task_id: taskId, append_details: 'Seen on **Safari** only.' }),
      'Updated Fix the login form in Backend: append_details',
    );
    assert.equal(
      await call('vantu_add_comment', { task_id: taskId, body: 'Reproduced it.' }),
      'Commented on Fix the login form in Backend (recorded as agent-written).',
    );
    const thread = await call('vantu_list_comments', { task_id: taskId });
    assert.match(thread, /^Fix the login form - 1 comment\(s\), oldest first:\n- .+ · mcp\n {4}Reproduced it\.\n$/);
    assert.equal(await call('vantu_complete_task', { task_id: taskId }), `Completed ${taskId} in Backend`);
    assert.match(await call('vantu_list_tasks', { status: 'done' }), / · Fix the login form · \[high\] 30m\n {4}Seen on/);
  });

  await check('refusals come back as tool errors', async () => {
    const result = await client.callTool({ name: 'vantu_update_task', arguments: { task_id: taskId } });
    assert.equal(result.isError, true);
    assert.equal(text(result), 'nothing to change - pass at least one field besides task_id');
  });
} finally {
  await client.close();
  rmSync(dir, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
