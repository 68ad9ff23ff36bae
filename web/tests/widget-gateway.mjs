// A fake model service on the loopback for widget tests: every chat request
// is answered by the next scripted reply (the last one repeats). A reply is
// an organizer answer object, {status, body} for a failure, or a function
// that receives the request and answers either (it may wait).
import http from 'node:http';

export async function startGateway() {
  let replies = [{ actions: [], summary: 'Done' }];
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', async () => {
      requests.push({ url: req.url, body });
      let reply = replies.length > 1 ? replies.shift() : replies[0];
      if (typeof reply === 'function') reply = await reply(body);
      if (reply && typeof reply.status === 'number') {
        res.writeHead(reply.status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(reply.body ?? { error: { message: 'scripted failure' } }));
        return;
      }
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: JSON.stringify(reply) } }] }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    // The replies of the next requests, in order.
    script(...next) {
      replies = next;
    },
    stop: () => new Promise((resolve) => server.close(resolve))
  };
}
