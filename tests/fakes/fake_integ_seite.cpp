/*
 * Runs a small web site on loopback, over HTTPS and plain HTTP at once, for driving a browser
 * through login, links, frames, storage and cookies. Both servers pass GET and POST requests to
 * one handler, which first records the request and then picks the page by its path. Scripts in
 * some pages post what they find to "/bericht", and the test reads these reports and the recorded
 * requests back. The two lists are shared between server threads and the test under one mutex.
 * Ports are bound before the servers start to listen, because the link page contains them.
 */
#include "fake_integ_seite.hpp"

#include <httplib.h>

#include <stdexcept>

namespace kvfake {

namespace {

// The two hidden fields carry the browser's clock in milliseconds, for the last input or change
// and for the click on the button. The click handler runs before the form is sent, so its stamp
// travels along. The password is a textarea, which keeps line breaks that a one-line input would
// strip.
const char* const LOGIN = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Anmelden</title></head>
<body>
<form id="anmelden" method="post" action="/login">
<input id="user" name="user" autocomplete="username">
<textarea id="password" name="password"></textarea>
<input id="otp" name="otp" autocomplete="one-time-code" inputmode="numeric">
<input type="hidden" id="gefuellt" name="gefuellt">
<input type="hidden" id="geklickt" name="geklickt">
<button type="submit" id="absenden">Anmelden</button>
</form>
<script>
const stempel = (id) => { document.getElementById(id).value = String(Date.now()); };
for (const id of ['user', 'password', 'otp'])
  for (const art of ['input', 'change']) document.getElementById(id).addEventListener(art, () => stempel('gefuellt'));
document.getElementById('absenden').addEventListener('click', () => stempel('geklickt'));
</script>
</body></html>)";

// Reports the storage as the page found it, then writes its own.
const char* const DASHBOARD = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Dashboard</title></head>
<body><p>Dashboard</p>
<a id="zu_links" href="/links" style="position:absolute;left:20px;top:100px;width:320px;height:90px;display:block;background:#cde;font-size:28px">Links</a>
<a id="zu_aendern" href="/aendern" style="position:absolute;left:20px;top:210px;width:320px;height:90px;display:block;background:#cde;font-size:28px">Ändern</a>
<script>
const bericht = {seite: 'dashboard', origin: location.origin, local: {...localStorage}, session: {...sessionStorage},
                 cookie: document.cookie};
fetch('/bericht', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(bericht)});
localStorage.setItem('thema', 'dunkel');
localStorage.setItem('zeichen', 'ä"\\');
sessionStorage.setItem('tab', '1');
</script>
</body></html>)";

// Changes a stored value, then goes back to the dashboard.
const char* const AENDERN = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Aendern</title></head>
<body><p>Aendern</p>
<script>
localStorage.setItem('thema', 'hell');
location.replace('/apps/dashboard/');
</script>
</body></html>)";

// Loaded as a frame from another host. Browsers accept SameSite=None only together with Secure, so
// the script's cookie needs both.
const char* const RAHMEN = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Rahmen</title></head>
<body><p>Rahmen</p>
<script>
document.cookie = 'rahmen_js=1; SameSite=None; Secure';
fetch('/bericht', {method: 'POST', headers: {'Content-Type': 'application/json'},
                   body: JSON.stringify({seite: 'rahmen', origin: location.origin})});
</script>
</body></html>)";

// Busy from its load on for 20 s, once it has told so.
const char* const STUMM = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Stumm</title></head>
<body><p>Stumm</p>
<script>
addEventListener('load', () => {
  fetch('/bericht', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{"seite":"stumm"}'});
  setTimeout(() => { const ende = Date.now() + 20000; while (Date.now() < ende) {} }, 0);
});
</script>
</body></html>)";

// Cuts at the last colon: "nc.localhost:8443" becomes "nc.localhost". A host with a closing
// bracket, the IPv6 form, stays unchanged, port included.
std::string ohne_port(std::string host) {
  if (auto p = host.rfind(':'); p != std::string::npos && host.find(']') == std::string::npos) host.resize(p);
  return host;
}

// Needed because the fallback page shows the requested path, which would otherwise be read as
// HTML. Working character by character avoids escaping an inserted entity again.
std::string html_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

}  // namespace

// The mutex guards anfragen and berichte. The ports are written before the server threads start
// and only read afterwards, so they need no lock.
struct IntegSeite::Innen {
  mutable std::mutex mutex;
  std::vector<Anfrage> anfragen;
  std::vector<std::string> berichte;
  std::unique_ptr<httplib::SSLServer> server;
  std::unique_ptr<httplib::Server> http;
  int port = 0, http_port = 0;

  void aufzeichnen(const httplib::Request& req) {
    Anfrage a;
    a.host = ohne_port(req.get_header_value("Host"));
    a.methode = req.method;
    a.pfad = req.path;
    a.cookie_kopf = req.get_header_value("Cookie");
    // Compares just the beginning, since a charset may follow the type. Other bodies leave the
    // form empty.
    if (req.method == "POST" && req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      httplib::Params felder;
      httplib::detail::parse_query_text(req.body, felder);
      a.form.insert(felder.begin(), felder.end());
    }
    // Wall-clock time, so that it can be compared with the Date.now() stamps from the login form.
    // The record is finished before the lock is taken, which keeps the locked part short.
    a.zeit = std::chrono::system_clock::now();
    std::lock_guard lock(mutex);
    anfragen.push_back(std::move(a));
    // A report appears in both lists, added under the same lock, so a reader who sees it finds its
    // request as well.
    if (req.method == "POST" && req.path == "/bericht") berichte.push_back(req.body);
  }

  std::string https(const std::string& host) const { return "https://" + host + ":" + std::to_string(port); }

  // Built on each call because it contains both ports, which are known only after binding.
  std::string links() const {
    // Gives a style attribute with a leading space, to be appended right after another attribute.
    // The boxes are 90 px high and start 110 px apart (20, 130, 240 and so on), which leaves 20 px
    // between them.
    auto platz = [](int oben) {
      return " style=\"position:absolute;left:20px;top:" + std::to_string(oben) +
             "px;width:320px;height:90px;display:block;background:#cde;font-size:28px\"";
    };
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Links</title></head><body style=\"margin:0\">"
           "<a id=\"fremd\" href=\"" + https("fremd.localhost") + "/ziel\"" + platz(20) + ">fremd</a>"
           "<a id=\"mail\" href=\"mailto:probe@example.org\"" + platz(130) + ">mail</a>"
           "<a id=\"http\" href=\"http://nc.localhost:" + std::to_string(http_port) + "/klar\"" + platz(240) + ">http</a>"
           "<a id=\"eigen\" href=\"/apps/dashboard/\"" + platz(350) + ">eigen</a>"
           "<button id=\"offen_erlaubt\" onclick=\"window.open('/apps/dashboard/')\"" + platz(460) + ">offen erlaubt</button>"
           "<button id=\"offen_fremd\" onclick=\"window.open('" + https("fremd.localhost") + "/neu')\"" + platz(570) +
           ">offen fremd</button>"
           "<iframe id=\"rahmen\" src=\"" + https("fremd.localhost") + "/rahmen\""
           " style=\"position:absolute;left:400px;top:20px;width:320px;height:200px\"></iframe>"
           "</body></html>";
  }

  void bedienen(const httplib::Request& req, httplib::Response& res) {
    // Recording comes first, so paths without a page of their own are recorded too.
    aufzeichnen(req);
    const std::string& p = req.path;
    if (p == "/login" && req.method == "GET") return res.set_content(LOGIN, "text/html; charset=utf-8");
    if (p == "/login" && req.method == "POST") {
      // The entered values are not checked; a POST is enough to log in. The cookies differ in
      // their attributes: "apps" goes to the dashboard but not to "/links", and "alt" has expired
      // on arrival, so a browser does not keep it. Repeated set_header calls add headers rather
      // than replace them.
      for (const char* c : {"sid=s1; Path=/", "dauer=d1; Max-Age=3600; Path=/", "nurhttp=h1; HttpOnly; Path=/",
                            "sicher=x1; Secure; Path=/", "streng=t1; SameSite=Strict; Path=/", "locker=l1; SameSite=Lax; Path=/",
                            "keins=n1; SameSite=None; Secure; Path=/", "apps=a1; Path=/apps", "domain=o1; Domain=nc.localhost; Path=/",
                            "alt=v1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Path=/"})
        res.set_header("Set-Cookie", c);
      // Status 303 makes the browser fetch the dashboard with GET instead of repeating the POST.
      return res.set_redirect("/apps/dashboard/", 303);
    }
    if (p == "/apps/dashboard/") return res.set_content(DASHBOARD, "text/html; charset=utf-8");
    if (p == "/aendern") return res.set_content(AENDERN, "text/html; charset=utf-8");
    if (p == "/links") return res.set_content(links(), "text/html; charset=utf-8");
    if (p == "/rahmen") {
      res.set_header("Set-Cookie", "rahmen=r1; SameSite=None; Secure; Path=/");
      return res.set_content(RAHMEN, "text/html; charset=utf-8");
    }
    if (p == "/stumm") return res.set_content(STUMM, "text/html; charset=utf-8");
    // The body was already stored by aufzeichnen, so an empty reply is enough.
    if (p == "/bericht" && req.method == "POST") {
      res.status = 204;
      return;
    }
    // Paths not handled above get a page that shows the path as title and text.
    const std::string titel = html_text(p);
    res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + titel + "</title></head><body><p>" +
                        titel +
                        "</p><a id=\"zu_links\" href=\"/links\" style=\"position:absolute;left:20px;top:100px;width:320px;"
                        "height:90px;display:block;background:#cde;font-size:28px\">Links</a></body></html>",
                    "text/html; charset=utf-8");
  }
};

IntegSeite::IntegSeite(const std::filesystem::path& ordner, std::vector<std::string> hosts)
    : zert_(test_ca_erzeugen(ordner, "Korvane Integ Probe CA", hosts)), innen_(std::make_unique<Innen>()) {
  Innen* in = innen_.get();
  in->server = std::make_unique<httplib::SSLServer>(zert_.zertifikat.c_str(), zert_.schluessel.c_str());
  // The server's constructor does not throw on an unusable certificate or key; this query is where
  // it shows.
  if (!in->server->is_valid()) throw std::runtime_error("the integration test site cannot load its certificate");
  in->http = std::make_unique<httplib::Server>();
  // The handler and the threads keep the bare pointer, so Innen must outlive them. The destructor
  // ensures this by joining first.
  auto route = [in](const httplib::Request& req, httplib::Response& res) { in->bedienen(req, res); };
  for (auto* s : {static_cast<httplib::Server*>(in->server.get()), in->http.get()}) {
    s->Get(".*", route);
    s->Post(".*", route);
  }
  port_ = in->port = in->server->bind_to_any_port("127.0.0.1");
  http_port_ = in->http_port = in->http->bind_to_any_port("127.0.0.1");
  // Thrown before the threads start; destroying a joinable std::thread while the constructor
  // unwinds would end the program.
  if (port_ <= 0 || http_port_ <= 0) throw std::runtime_error("the integration test site cannot bind a loopback port");
  thread_ = std::thread([in] { in->server->listen_after_bind(); });
  http_thread_ = std::thread([in] { in->http->listen_after_bind(); });
  // Waits up to 500 times 2 ms, about one second, for both servers to run, and goes on after that
  // in either case.
  for (int i = 0; i < 500 && !(in->server->is_running() && in->http->is_running()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Stopping makes the listen calls return; without it the joins would wait forever.
IntegSeite::~IntegSeite() {
  innen_->server->stop();
  innen_->http->stop();
  if (thread_.joinable()) thread_.join();
  if (http_thread_.joinable()) http_thread_.join();
}

std::string IntegSeite::basis(std::string_view host) const { return innen_->https(std::string(host)); }

// Returns a copy made under the lock, as the server threads may append meanwhile.
std::vector<IntegSeite::Anfrage> IntegSeite::anfragen() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->anfragen;
}

std::vector<std::string> IntegSeite::berichte() const {
  std::lock_guard lock(innen_->mutex);
  return innen_->berichte;
}

}  // namespace kvfake
