// A TCP relay that stands in for a network that stalls: it forwards everything, except that
// once `holdAfter` bytes of a PATCH body have gone from client to server it forwards no
// more, until the connection ends. The test then knows exactly what the server holds.
import net from "node:net";

export async function holdingProxy(targetPort, holdAfter) {
  let held;
  const heldAt = new Promise((r) => { held = r; });
  let holding = false, done = false;
  const sockets = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(targetPort, "127.0.0.1");
    sockets.add(client).add(upstream);
    let seen = Buffer.alloc(0), bodyStart = -1, forwarded = 0;
    client.on("data", (chunk) => {
      if (done || holding) {
        if (!holding) upstream.write(chunk);
        return;
      }
      // The PATCH's body starts after its header; everything before passes as it is.
      if (bodyStart < 0) {
        seen = Buffer.concat([seen, chunk]);
        const patch = seen.indexOf("PATCH /uploads/");
        const end = patch < 0 ? -1 : seen.indexOf("\r\n\r\n", patch);
        if (end < 0) { forwarded += chunk.length; upstream.write(chunk); return; }
        bodyStart = end + 4;
      }
      const room = bodyStart + holdAfter - forwarded;
      if (chunk.length < room) { forwarded += chunk.length; upstream.write(chunk); return; }
      upstream.write(chunk.subarray(0, Math.max(room, 0)));
      holding = true;
      held();
    });
    upstream.on("data", (chunk) => client.write(chunk));
    const close = () => {
      if (holding) { holding = false; done = true; }  // the held connection is over: pass the rest
      client.destroy();
      upstream.destroy();
    };
    client.on("close", close).on("error", close);
    upstream.on("close", close).on("error", close);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    port: server.address().port,
    heldAt,
    close: () => new Promise((r) => { for (const s of sockets) s.destroy(); server.close(r); }),
  };
}
