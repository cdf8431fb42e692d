// An OpenID provider for the sign-in tests: oidc-provider (the page's
// development dependency) on https://idp.localhost:<port> with the test
// certificate, one native client with a loopback redirect, PKCE with S256
// required, revocation, refresh tokens for every code, the development
// sign-in and consent pages. Every request is written to the log file as one
// JSON line (method, path, status, and the grant type, token hint and client
// id it read, never a token); {"bereit": true} once it listens.
//
// node oidc_anbieter.mjs <ui folder> <cert.pem> <key.pem> <port> <client id> <redirect> <log file>
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [uiOrdner, zertifikat, schluessel, port, clientId, redirect, protokoll] = process.argv.slice(2);
const { default: Provider } = await import(
  pathToFileURL(path.join(uiOrdner, 'node_modules/oidc-provider/lib/index.js')).href);

const schreiben = (zeile) => fs.appendFileSync(protokoll, JSON.stringify(zeile) + '\n');

const anbieter = new Provider(`https://idp.localhost:${port}`, {
  clients: [{
    client_id: clientId,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    redirect_uris: [redirect],
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
  }],
  pkce: { methods: ['S256'], required: () => true },
  features: { devInteractions: { enabled: true }, revocation: { enabled: true } },
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name'] },
  findAccount: async (ctx, id) => ({
    accountId: id,
    claims: async () => ({ sub: id, email: `${id}@example.org`, email_verified: true, name: id }),
  }),
  ttl: { AccessToken: 1800 },
  cookies: { keys: ['korvane-test-schluessel'] },
});

anbieter.use(async (ctx, next) => {
  const zeile = { methode: ctx.method, pfad: ctx.path };
  await next();
  zeile.status = ctx.status;
  const p = ctx.oidc?.params;
  if (p) for (const n of ['grant_type', 'token_type_hint', 'client_id']) if (p[n] !== undefined) zeile[n] = p[n];
  schreiben(zeile);
});

https.createServer({ cert: fs.readFileSync(zertifikat), key: fs.readFileSync(schluessel) }, anbieter.callback())
  .listen(Number(port), '127.0.0.1', () => schreiben({ bereit: true }));
