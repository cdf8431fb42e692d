// The built-in integration manifests, one JSON document each, in the order
// the integration list shows them. The partner service's origin and client id
// and Codeberg's origin come from the build (CMake cache values).
#include <array>
#include <string>

#include "integrationen/katalog.hpp"
#include "util/test_umgebung.hpp"

#ifndef KV_TOLVARIN_BASIS
#error "KV_TOLVARIN_BASIS is set by the build"
#endif

namespace kv::integrationen {

namespace {

// Each entry is a complete JSON object, held as a view onto a string literal. Adjacent literals
// are joined at compile time, which splices the build values into the first and fifth entries; the
// two origins must end without a slash, because pieces such as /user/login follow directly. The
// json delimiter is needed since some names end in a bracket and a quote, which would close a
// plain raw literal early. Keep the partner service first: eingebettete_manifeste rewrites t[0].
// One entry beyond 95 does not compile; one too few leaves an empty view at the end.
constexpr std::array<std::string_view, 95> DOKUMENTE = {
    R"json({
  "id": "tolvarin",
  "name": "Tolvarin",
  "origins": [
    ")json"
    KV_TOLVARIN_BASIS
    R"json("
  ],
  "auth": {
    "driver": "oauth2",
    "issuer": ")json"
    KV_TOLVARIN_BASIS
    R"json(",
    "client_id": ")json"
    KV_TOLVARIN_CLIENT_ID
    R"json(",
    "pkce": true,
    "scopes": [
      "openid",
      "email",
      "profile"
    ],
    "redirect": "http://127.0.0.1:48417/cb"
  },
  "webview": {
    "start_url": ")json"
    KV_TOLVARIN_BASIS
    R"json(/"
  },
  "hinweis": "Pilot-Partner – Anmeldung im Browser (OpenID Connect). Landest du nach dem Login auf der Tolvarin-Startseite statt zurück in Korvane, fehlt bei Tolvarin noch der Session-Fix.",
  "kategorie": "Partner",
  "folgt": false
})json",
    R"json({
  "id": "nextcloud",
  "name": "Nextcloud",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#user",
      "pass": "#password",
      "submit": "button[type=submit]"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/apps/dashboard/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Nextcloud-Instanz: Adresse einmal eintragen, dann im Fenster anmelden.",
  "kategorie": "Cloud & Dateien"
})json",
    R"json({
  "id": "forgejo",
  "name": "Forgejo",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/user/login",
    "fill": {
      "user": "#user_name",
      "pass": "#password",
      "submit": "button[type=submit]"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Forgejo-Instanz: Adresse einmal eintragen, z. B. https://git.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "Git & DevOps"
})json",
    R"json({
  "id": "gitea",
  "name": "Gitea",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/user/login",
    "fill": {
      "user": "#user_name",
      "pass": "#password",
      "submit": "button[type=submit]"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Gitea-Instanz: Adresse einmal eintragen, z. B. https://gitea.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "Git & DevOps"
})json",
    R"json({
  "id": "codeberg",
  "name": "Codeberg",
  "origins": [
    ")json"
    KV_CODEBERG_BASIS
    R"json("
  ],
  "auth": {
    "driver": "session",
    "login_url": ")json"
    KV_CODEBERG_BASIS
    R"json(/user/login",
    "fill": {
      "user": "#user_name",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": ")json"
    KV_CODEBERG_BASIS
    R"json(/"
  },
  "kategorie": "Git & DevOps"
})json",
    R"json({
  "id": "gitlab",
  "name": "GitLab",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/users/sign_in",
    "fill": {
      "user": "#user_login",
      "pass": "#user_password",
      "submit": "button[data-testid=sign-in-button]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene GitLab-Instanz: Adresse einmal eintragen, z. B. https://gitlab.example.org, dann im Fenster anmelden. Bei aktivierter Zwei-Faktor-Anmeldung fragt GitLab danach im Fenster nach dem Code.",
  "kategorie": "Git & DevOps"
})json",
    R"json({
  "id": "mastodon",
  "name": "Mastodon",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/auth/sign_in",
    "fill": {
      "user": "#user_email",
      "pass": "#user_password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/home"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Mastodon-Instanz: Adresse einmal eintragen, z. B. https://social.example.org, dann im Fenster anmelden. Angemeldet wird mit der E-Mail-Adresse des Kontos.",
  "kategorie": "Social & Fediverse"
})json",
    R"json({
  "id": "pixelfed",
  "name": "Pixelfed",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#email",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Pixelfed-Instanz: Adresse einmal eintragen, z. B. https://pixelfed.example.org, dann im Fenster anmelden. Angemeldet wird mit der E-Mail-Adresse des Kontos.",
  "kategorie": "Social & Fediverse"
})json",
    R"json({
  "id": "lemmy",
  "name": "Lemmy",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#login-email-or-username",
      "pass": "#login-password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Lemmy-Instanz: Adresse einmal eintragen, z. B. https://lemmy.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Social & Fediverse"
})json",
    R"json({
  "id": "peertube",
  "name": "PeerTube",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "input[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene PeerTube-Instanz: Adresse einmal eintragen, z. B. https://videos.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Social & Fediverse"
})json",
    R"json({
  "id": "mattermost",
  "name": "Mattermost",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#input_loginId",
      "pass": "#input_password-input",
      "submit": "#saveSetting"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Mattermost-Instanz: Adresse einmal eintragen, z. B. https://chat.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Team-Chat"
})json",
    R"json({
  "id": "rocketchat",
  "name": "Rocket.Chat",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/home",
    "fill": {
      "user": "input[name=usernameOrEmail]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/home"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Rocket.Chat-Instanz: Adresse einmal eintragen, z. B. https://rocket.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Team-Chat"
})json",
    R"json({
  "id": "zulip",
  "name": "Zulip",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login/",
    "fill": {
      "user": "#id_username",
      "pass": "#id_password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Zulip-Instanz: Adresse einmal eintragen, z. B. https://zulip.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Team-Chat"
})json",
    R"json({
  "id": "element",
  "name": "Element (Matrix)",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/#/login"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Element (Matrix)-Instanz: Adresse einmal eintragen, z. B. https://app.element.io, dann im Fenster anmelden. Die Adresse ist die des Element-Webclients, nicht die des Matrix-Servers; angemeldet wird im Fenster.",
  "kategorie": "Team-Chat"
})json",
    R"json({
  "id": "erpnext",
  "name": "Frappe / ERPNext",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#login_email",
      "pass": "#login_password",
      "submit": ".btn-login"
    }
  },
  "webview": {
    "start_url": "{basis}/app"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Frappe / ERPNext-Instanz: Adresse einmal eintragen, z. B. https://erp.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "openproject",
  "name": "OpenProject",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "input[name=login]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene OpenProject-Instanz: Adresse einmal eintragen, z. B. https://projekte.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "odoo",
  "name": "Odoo",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/web/login",
    "fill": {
      "user": "#login",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/odoo"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Odoo-Instanz: Adresse einmal eintragen, z. B. https://odoo.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "vikunja",
  "name": "Vikunja",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Vikunja-Instanz: Adresse einmal eintragen, z. B. https://aufgaben.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "jellyfin",
  "name": "Jellyfin",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/web/#/login.html",
    "fill": {
      "user": "#txtManualName",
      "pass": "#txtManualPassword",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/web/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Jellyfin-Instanz: Adresse einmal eintragen, z. B. https://jellyfin.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "immich",
  "name": "Immich",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/auth/login",
    "fill": {
      "user": "#email",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/photos"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Immich-Instanz: Adresse einmal eintragen, z. B. https://fotos.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "audiobookshelf",
  "name": "Audiobookshelf",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Audiobookshelf-Instanz: Adresse einmal eintragen, z. B. https://hoerbuch.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "paperless",
  "name": "Paperless-ngx",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/accounts/login/",
    "fill": {
      "user": "#inputUsername",
      "pass": "#inputPassword",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/dashboard"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Paperless-ngx-Instanz: Adresse einmal eintragen, z. B. https://paperless.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "bookstack",
  "name": "BookStack",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#email",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene BookStack-Instanz: Adresse einmal eintragen, z. B. https://wiki.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "miniflux",
  "name": "Miniflux",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#form-username",
      "pass": "#form-password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Miniflux-Instanz: Adresse einmal eintragen, z. B. https://news.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "wordpress",
  "name": "WordPress",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/wp-login.php",
    "fill": {
      "user": "#user_login",
      "pass": "#user_pass",
      "submit": "#wp-submit"
    }
  },
  "webview": {
    "start_url": "{basis}/wp-admin/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene WordPress-Instanz: Adresse einmal eintragen, z. B. https://blog.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Foren & Web"
})json",
    R"json({
  "id": "discourse",
  "name": "Discourse",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#login-account-name",
      "pass": "#login-account-password",
      "submit": "#login-button"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Discourse-Instanz: Adresse einmal eintragen, z. B. https://forum.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Foren & Web"
})json",
    R"json({
  "id": "moodle",
  "name": "Moodle",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login/index.php",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "#loginbtn"
    }
  },
  "webview": {
    "start_url": "{basis}/my/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Moodle-Instanz: Adresse einmal eintragen, z. B. https://lernen.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Konferenz & Lernen"
})json",
    R"json({
  "id": "bigbluebutton",
  "name": "BigBlueButton (Greenlight)",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene BigBlueButton (Greenlight)-Instanz: Adresse einmal eintragen, z. B. https://bbb.example.org, dann im Fenster anmelden. Angemeldet wird im Fenster, je nach Server auch über einen externen Anbieter.",
  "kategorie": "Konferenz & Lernen"
})json",
    R"json({
  "id": "homeassistant",
  "name": "Home Assistant",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Home Assistant-Instanz: Adresse einmal eintragen, z. B. https://ha.example.org, dann im Fenster anmelden. Die Anmeldeseite von Home Assistant füllt Korvane nicht aus; angemeldet wird im Fenster.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "keycloak",
  "name": "Keycloak",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/admin/",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "#kc-login"
    }
  },
  "webview": {
    "start_url": "{basis}/admin/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Keycloak-Instanz: Adresse einmal eintragen, z. B. https://sso.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "authentik",
  "name": "Authentik",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/if/flow/default-authentication-flow/",
    "fill": {
      "user": "input[name=uidField]",
      "pass": "input[type=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/if/user/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Authentik-Instanz: Adresse einmal eintragen, z. B. https://auth.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "vaultwarden",
  "name": "Vaultwarden",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/#/login"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Vaultwarden-Instanz: Adresse einmal eintragen, z. B. https://vault.example.org, dann im Fenster anmelden. Den Tresor-Hauptschlüssel füllt Korvane nicht aus; angemeldet wird im Fenster.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "seafile",
  "name": "Seafile",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/accounts/login/",
    "fill": {
      "user": "#id_login",
      "pass": "#id_password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Seafile-Instanz: Adresse einmal eintragen, z. B. https://seafile.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Cloud & Dateien"
})json",
    R"json({
  "id": "ocis",
  "name": "ownCloud Infinite Scale",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene ownCloud Infinite Scale-Instanz: Adresse einmal eintragen, z. B. https://ocis.example.org, dann im Fenster anmelden. Angemeldet wird im Fenster über die Anmeldeseite der Instanz.",
  "kategorie": "Cloud & Dateien"
})json",
    R"json({
  "id": "photoprism",
  "name": "PhotoPrism",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/library/login",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/library/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene PhotoPrism-Instanz: Adresse einmal eintragen, z. B. https://photos.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "navidrome",
  "name": "Navidrome",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/app/#/login",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/app/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Navidrome-Instanz: Adresse einmal eintragen, z. B. https://musik.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "komga",
  "name": "Komga",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "input[type=email]",
      "pass": "input[type=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Komga-Instanz: Adresse einmal eintragen, z. B. https://comics.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "kavita",
  "name": "Kavita",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Kavita-Instanz: Adresse einmal eintragen, z. B. https://lesen.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Medien & Fotos"
})json",
    R"json({
  "id": "hedgedoc",
  "name": "HedgeDoc",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "input[name=email]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene HedgeDoc-Instanz: Adresse einmal eintragen, z. B. https://pad.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "penpot",
  "name": "Penpot",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Penpot-Instanz: Adresse einmal eintragen, z. B. https://design.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "planka",
  "name": "Planka",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "input[name=emailOrUsername]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Planka-Instanz: Adresse einmal eintragen, z. B. https://planka.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "proxmox",
  "name": "Proxmox VE",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Adresse mit Port eintragen, z. B. https://pve.example.org:8006; sie braucht ein gültiges Zertifikat (selbstsignierte Zertifikate und lokale IP-Adressen funktionieren im Fenster nicht). Korvane füllt Benutzer und Passwort aus; Realm wählst du und den Anmelde-Knopf drückst du selbst.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "portainer",
  "name": "Portainer",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/#!/auth",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Portainer-Instanz: Adresse einmal eintragen, z. B. https://portainer.example.org:9443, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "grafana",
  "name": "Grafana",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "input[name=user]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Grafana-Instanz: Adresse einmal eintragen, z. B. https://grafana.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "uptimekuma",
  "name": "Uptime Kuma",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#floatingInput",
      "pass": "#floatingPassword",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Uptime Kuma-Instanz: Adresse einmal eintragen, z. B. https://status.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "cockpit",
  "name": "Cockpit",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#login-user-input",
      "pass": "#login-password-input"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Cockpit-Instanz: Adresse einmal eintragen, z. B. https://server.example.org:9090, dann im Fenster anmelden. Korvane füllt Benutzer und Passwort aus; die Anmeldung schickst du selbst ab. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "synology-dsm",
  "name": "Synology DSM",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Adresse mit Port eintragen, z. B. https://nas.example.org:5001, am besten mit einem öffentlich gültigen Zertifikat. Die Anmeldung geschieht von Hand im Fenster.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "synology-photos",
  "name": "Synology Photos",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Synology Photos-Instanz: Adresse einmal eintragen, z. B. https://nas.example.org:5001, dann im Fenster anmelden. Die Anmeldung mit dem DSM-Konto geschieht von Hand im Fenster. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "synology-drive",
  "name": "Synology Drive",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Synology Drive-Instanz: Adresse einmal eintragen, z. B. https://nas.example.org:5001, dann im Fenster anmelden. Die Anmeldung mit dem DSM-Konto geschieht von Hand im Fenster. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "proxmox-backup",
  "name": "Proxmox Backup Server",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Proxmox Backup Server-Instanz: Adresse einmal eintragen, z. B. https://backup.example.org:8007, dann im Fenster anmelden. Realm wählen und die Anmeldung selbst abschicken. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "proxmox-mail",
  "name": "Proxmox Mail Gateway",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]"
    },
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Proxmox Mail Gateway-Instanz: Adresse einmal eintragen, z. B. https://mailgw.example.org:8006, dann im Fenster anmelden. Realm wählen und die Anmeldung selbst abschicken. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "truenas",
  "name": "TrueNAS",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/ui/signin",
    "fill": {
      "user": "input[formcontrolname=username]",
      "pass": "input[formcontrolname=password]"
    }
  },
  "webview": {
    "start_url": "{basis}/ui/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene TrueNAS-Instanz: Adresse einmal eintragen, z. B. https://truenas.example.org, dann im Fenster anmelden. Korvane füllt Benutzer und Passwort aus; die Anmeldung schickst du selbst ab.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "qnap",
  "name": "QNAP QTS",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "totp": "optional"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene QNAP QTS-Instanz: Adresse einmal eintragen, z. B. https://qnap.example.org, dann im Fenster anmelden. Die Anmeldung geschieht von Hand im Fenster. Ist die Zwei-Faktor-Anmeldung an, fügt Korvane den Code ein.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "openmediavault",
  "name": "OpenMediaVault",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene OpenMediaVault-Instanz: Adresse einmal eintragen, z. B. https://omv.example.org, dann im Fenster anmelden. Korvane füllt Benutzer und Passwort aus; die Anmeldung schickst du selbst ab.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "unraid",
  "name": "Unraid",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Unraid-Instanz: Adresse einmal eintragen, z. B. https://unraid.example.org, dann im Fenster anmelden. Die Anmeldung geschieht von Hand im Fenster.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "opnsense",
  "name": "OPNsense",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#usernamefld",
      "pass": "#passwordfld"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene OPNsense-Instanz: Adresse einmal eintragen, z. B. https://firewall.example.org, dann im Fenster anmelden. Korvane füllt Benutzer und Passwort aus; die Anmeldung schickst du selbst ab.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "pfsense",
  "name": "pfSense",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#usernamefld",
      "pass": "#passwordfld"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene pfSense-Instanz: Adresse einmal eintragen, z. B. https://pfsense.example.org, dann im Fenster anmelden. Korvane füllt Benutzer und Passwort aus; die Anmeldung schickst du selbst ab.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "pihole",
  "name": "Pi-hole",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/admin/login",
    "fill": {
      "user": "#username",
      "pass": "#current-password"
    }
  },
  "webview": {
    "start_url": "{basis}/admin/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Pi-hole-Instanz: Adresse einmal eintragen, z. B. https://pihole.example.org, dann im Fenster anmelden. Pi-hole fragt nur nach dem Passwort; Korvane füllt es aus, abschicken tust du selbst.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "adguardhome",
  "name": "AdGuard Home",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene AdGuard Home-Instanz: Adresse einmal eintragen, z. B. https://adguard.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "nginx-proxy-manager",
  "name": "Nginx Proxy Manager",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "input[name=identity]",
      "pass": "input[name=secret]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Nginx Proxy Manager-Instanz: Adresse einmal eintragen, z. B. https://npm.example.org, dann im Fenster anmelden. Korvane füllt E-Mail und Passwort aus; die Anmeldung schickst du selbst ab.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "unifi",
  "name": "UniFi Network",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene UniFi Network-Instanz: Adresse einmal eintragen, z. B. https://unifi.example.org:8443, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "netdata",
  "name": "Netdata",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Netdata-Instanz: Adresse einmal eintragen, z. B. https://netdata.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "zabbix",
  "name": "Zabbix",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#name",
      "pass": "#password",
      "submit": "#enter"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Zabbix-Instanz: Adresse einmal eintragen, z. B. https://zabbix.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "wazuh",
  "name": "Wazuh",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Wazuh-Instanz: Adresse einmal eintragen, z. B. https://wazuh.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Netzwerk & Sicherheit"
})json",
    R"json({
  "id": "sonarr",
  "name": "Sonarr",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Sonarr-Instanz: Adresse einmal eintragen, z. B. https://sonarr.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "radarr",
  "name": "Radarr",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Radarr-Instanz: Adresse einmal eintragen, z. B. https://radarr.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "prowlarr",
  "name": "Prowlarr",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Prowlarr-Instanz: Adresse einmal eintragen, z. B. https://prowlarr.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "qbittorrent",
  "name": "qBittorrent",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene qBittorrent-Instanz: Adresse einmal eintragen, z. B. https://torrent.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "sabnzbd",
  "name": "SABnzbd",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene SABnzbd-Instanz: Adresse einmal eintragen, z. B. https://sabnzbd.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "jellyseerr",
  "name": "Jellyseerr",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Jellyseerr-Instanz: Adresse einmal eintragen, z. B. https://wuensche.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "nodered",
  "name": "Node-RED",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Node-RED-Instanz: Adresse einmal eintragen, z. B. https://nodered.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "esphome",
  "name": "ESPHome",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene ESPHome-Instanz: Adresse einmal eintragen, z. B. https://esphome.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "frigate",
  "name": "Frigate",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Frigate-Instanz: Adresse einmal eintragen, z. B. https://nvr.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "NAS & Speicher"
})json",
    R"json({
  "id": "plane",
  "name": "Plane",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Plane-Instanz: Adresse einmal eintragen, z. B. https://plane.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "affine",
  "name": "AFFiNE",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene AFFiNE-Instanz: Adresse einmal eintragen, z. B. https://affine.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "docmost",
  "name": "Docmost",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Docmost-Instanz: Adresse einmal eintragen, z. B. https://docs.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "cryptpad",
  "name": "CryptPad",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene CryptPad-Instanz: Adresse einmal eintragen, z. B. https://cryptpad.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "nocodb",
  "name": "NocoDB",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene NocoDB-Instanz: Adresse einmal eintragen, z. B. https://nocodb.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "zammad",
  "name": "Zammad",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/#login",
    "fill": {
      "user": "input[name=username]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/#dashboard"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Zammad-Instanz: Adresse einmal eintragen, z. B. https://support.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "kimai",
  "name": "Kimai",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "#_submit"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Kimai-Instanz: Adresse einmal eintragen, z. B. https://zeit.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Geschäft & Projekte"
})json",
    R"json({
  "id": "freshrss",
  "name": "FreshRSS",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/i/?c=auth&a=login",
    "fill": {
      "user": "#username",
      "pass": "#passwordPlain",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/i/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene FreshRSS-Instanz: Adresse einmal eintragen, z. B. https://rss.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "matomo",
  "name": "Matomo",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/",
    "fill": {
      "user": "#login_form_login",
      "pass": "#login_form_password",
      "submit": "#login_form_submit"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Matomo-Instanz: Adresse einmal eintragen, z. B. https://statistik.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Foren & Web"
})json",
    R"json({
  "id": "n8n",
  "name": "n8n",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene n8n-Instanz: Adresse einmal eintragen, z. B. https://n8n.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "gotify",
  "name": "Gotify",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Gotify-Instanz: Adresse einmal eintragen, z. B. https://push.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Smart Home & Identität"
})json",
    R"json({
  "id": "healthchecks",
  "name": "Healthchecks",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/accounts/login/",
    "fill": {
      "user": "#id_email",
      "pass": "#id_password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/projects/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Healthchecks-Instanz: Adresse einmal eintragen, z. B. https://hc.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Server & Admin"
})json",
    R"json({
  "id": "lidarr",
  "name": "Lidarr",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Lidarr-Instanz: Adresse einmal eintragen, z. B. https://lidarr.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "bazarr",
  "name": "Bazarr",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Bazarr-Instanz: Adresse einmal eintragen, z. B. https://bazarr.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Downloads & Medienverwaltung"
})json",
    R"json({
  "id": "fireflyiii",
  "name": "Firefly III",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "input[name=email]",
      "pass": "input[name=password]",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Firefly III-Instanz: Adresse einmal eintragen, z. B. https://finanzen.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "actualbudget",
  "name": "Actual Budget",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Actual Budget-Instanz: Adresse einmal eintragen, z. B. https://budget.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "mealie",
  "name": "Mealie",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Mealie-Instanz: Adresse einmal eintragen, z. B. https://rezepte.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "tandoor",
  "name": "Tandoor Recipes",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/accounts/login/",
    "fill": {
      "user": "#id_login",
      "pass": "#id_password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Tandoor Recipes-Instanz: Adresse einmal eintragen, z. B. https://tandoor.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "linkwarden",
  "name": "Linkwarden",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Linkwarden-Instanz: Adresse einmal eintragen, z. B. https://links.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "wallabag",
  "name": "wallabag",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene wallabag-Instanz: Adresse einmal eintragen, z. B. https://lesen-spaeter.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Alltag & Haushalt"
})json",
    R"json({
  "id": "calibreweb",
  "name": "Calibre-Web",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/login",
    "fill": {
      "user": "#username",
      "pass": "#password",
      "submit": "button[type=submit]"
    }
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Calibre-Web-Instanz: Adresse einmal eintragen, z. B. https://buecher.example.org, dann im Fenster anmelden. Benutzername und Passwort füllt Korvane aus dem Tresor aus.",
  "kategorie": "Dokumente & Wissen"
})json",
    R"json({
  "id": "stirlingpdf",
  "name": "Stirling-PDF",
  "origins": [
    "{basis}"
  ],
  "auth": {
    "driver": "session",
    "login_url": "{basis}/"
  },
  "webview": {
    "start_url": "{basis}/"
  },
  "basis_waehlbar": true,
  "hinweis": "Eigene Stirling-PDF-Instanz: Adresse einmal eintragen, z. B. https://pdf.example.org, dann im Fenster anmelden. Die Sitzung bleibt im Tresor, bis du die Integration trennst.",
  "kategorie": "Dokumente & Wissen"
})json",
};

}  // namespace

// Returns a view of a table that is built on the first call and shared by later ones; the language
// makes that first initialisation safe across threads. The override is read just once, during that
// call, so a test has to set it before anything asks for the manifests, and a later change has no
// effect. Callers own nothing: the span and the texts behind it stay valid until the program's
// static objects are destroyed. The array size is repeated here and must match DOKUMENTE,
// otherwise the lambda's result does not convert and the build stops.
std::span<const std::string_view> eingebettete_manifeste() {
  // A test build may move the partner service elsewhere: its origin is
  // replaced in its document before the catalogue reads it.
  static const std::array<std::string_view, 95> tabelle = [] {
    // A changeable copy, since auto drops the const of the constexpr table. It copies 95 views,
    // not the JSON texts, which stay in the program's literals; replacing one element therefore
    // leaves DOKUMENTE as it is.
    auto t = DOKUMENTE;
    // Without a setting the block is skipped and the table equals DOKUMENTE, with the origin given
    // by the build. With one, only the first entry changes and the other 94 keep pointing at their
    // literals.
    if (auto basis = test_einstellung("KORVANE_TOLVARIN_BASIS")) {
      // The replaced text needs an owner that outlives this lambda, because t[0] is only a view. A
      // plain local string would be destroyed on return and leave the table pointing at freed
      // memory; static keeps it until the program ends. It is initialised once, which is enough,
      // as the lambda itself runs once. The search text is the same macro that was spliced into
      // the document, so it matches whatever origin the build chose. That origin stands there in
      // three places: the origins list, the issuer and the start_url.
      static const std::string partner = text_ersetzen(t[0], KV_TOLVARIN_BASIS, *basis);
      // Index 0 is the partner service by its position in DOKUMENTE; the id is not checked, so
      // putting another entry in front would send the replacement to the wrong document. The view
      // stays good because partner is const and its buffer is not touched again.
      t[0] = partner;
    }
    // Returning by value is sound here: the views refer to literals or to the static partner
    // string, not to anything inside t, so they hold however the array reaches tabelle.
    return t;
  }();
  // The array converts to a span without copying. That works only because tabelle is static; a
  // span over an automatic array would dangle once the function returns. The elements are const to
  // the caller, so the shared table cannot be changed through it.
  return tabelle;
}

}  // namespace kv::integrationen
