/*
 * Binds the name of each page command to the handler that serves it, together with the thread it
 * runs on, the form of its payload and the argument keys it takes. The handlers live in the
 * modules included here; this code only refers to them, apart from one small wrapper that joins
 * two modules for the emergency off. A caller obtains the rows through befehlstabelle(), picks one
 * by name and has what it needs to run the handler with a Befehlskontext. A new command needs its
 * handler declared in an included header, a row, a larger array size, and new counts in
 * befehlstabelle_test.cpp.
 */
#include "app/befehlstabelle.hpp"

#include <array>

#include "api/befehle.hpp"
#include "api/notizen.hpp"
#include "api/persoenlich.hpp"
#include "app/archiv_recht.hpp"
#include "app/auth_befehle.hpp"
#include "app/desktop_befehle.hpp"
#include "app/kalender_befehle.hpp"
#include "app/mail_anhang_befehle.hpp"
#include "app/mail_befehle.hpp"
#include "app/mail_konto_befehle.hpp"
#include "app/mail_lesen_befehle.hpp"
#include "app/mail_senden_befehle.hpp"
#include "app/notfall_befehle.hpp"
#include "app/ordner_befehle.hpp"
#include "app/schliessen.hpp"
#include "app/shell_befehle.hpp"
#include "app/ssh_befehle.hpp"
#include "app/ssh_sftp_befehle.hpp"
#include "app/ssh_tresor_befehle.hpp"
#include "app/systemsicherung_befehle.hpp"
#include "app/tresor_anlegen_befehle.hpp"
#include "app/tresor_befehle.hpp"
#include "cloud/laufwerk_befehle.hpp"
#include "cnl/befehle.hpp"
#include "cloud/liste.hpp"
#include "cloud/oauth.hpp"
#include "cloud/onedrive.hpp"
#include "cloud/transfer.hpp"
#include "cloud/verbindungen.hpp"
#include "dokumente/dokumente.hpp"
#include "freistellen/dateien.hpp"
#include "freistellen/maske.hpp"
#include "dokumente/fenster.hpp"
#include "hilfe/befehle.hpp"
#include "hilfe/im_browser.hpp"
#include "integrationen/befehle.hpp"
#include "iso/befehle.hpp"
#include "jd_raetsel/adresse.hpp"
#include "jd_raetsel/fenster.hpp"
#include "downloads/befehle.hpp"
#include "lader/befehle.hpp"
#include "bilder/bild_speichern.hpp"
#include "bildschirmfoto/befehle.hpp"
#include "media/bild_laden.hpp"
#include "media/medien_format.hpp"
#include "media/medien_server.hpp"
#include "media/player_extern.hpp"
#include "media/player_fenster.hpp"
#include "moderation/moderation.hpp"
#include "rtc/befehle.hpp"
#include "settings/settings.hpp"
#include "software/befehle.hpp"
#include "sync/befehle.hpp"
#include "veracrypt/befehle.hpp"
#include "update/update.hpp"
#include "uploads/befehle.hpp"
#include "usb/befehle.hpp"

namespace kv::app {

namespace {

// Short names keep a table row on one line. Ort and Koerper are separate scoped enums without
// implicit conversion, so a row with H and J in swapped columns does not compile. A handler marked
// H occupies the main thread until it returns, so slow work such as a network request or a large
// file does not belong in such a row. The rtc rows are all marked H, which means that their
// handlers share one thread and do not run at the same time as one another.
constexpr auto H = Ort::Haupt;
// A handler marked T runs as a task, so it must not assume that it is on the main thread; a step
// that has to happen there is handed over with auf_hauptthread, as the emergency off below does.
// Changing a row between T and H therefore changes which thread touches the handler's state, and
// the handler has to be checked along with it. The test notices the change too: with auth_liste
// moved to H, subsystem 8 would count {11, 3} instead of {11, 2}, and the main thread total would
// be 83 instead of 82.
constexpr auto T = Ort::Task;
// With J the arguments arrive as one JSON object and a handler can fetch each by key through
// Befehlskontext::roh_arg. That lookup compares the key exactly, so the spelling in the row, in
// the page and in the handler must agree down to the case: "isDir" and "isdir" are two different
// keys. The keys in a row are separated by commas without spaces, so "path,target,isDir" names
// three of them, and an empty string stands for a command without arguments.
constexpr auto J = Koerper::Json;
// With R the payload is the body itself, which a handler reads with koerper(), while roh_arg
// answers such a call with an error. Named values then have to travel as headers, and the key
// column lists those: notfall_dokument_hinzufuegen takes "titel,name" beside its bytes, whereas
// freistellen_maske and bild_zwischenablage take bytes alone. kopfzeile() undoes percent encoding,
// so a title with a space can be sent as %20. The marking has to match what the page sends, since
// koerper() yields an empty span when the payload is JSON. The test lists the five R commands by
// name, so a sixth has to be added there.
constexpr auto R = Koerper::Roh;

// Every command of the page: name, subsystem, where it runs, how its payload
// comes, its argument keys and its handler. A null handler marks a command
// whose module is not part of this build yet; the dispatcher answers it with
// a clear error.
// The emergency off also stops every peer connection and frees the capture.
BefehlErgebnis hilfe_not_aus_mit_verbindungen(Befehlskontext& k) {
  // The help module's own stop comes first, and its result is kept because it becomes the reply to
  // the page. The wrapper exists so that one command reaches both modules: the row for
  // hilfe_not_aus must point here and not at hilfe::hilfe_not_aus, or the peer connections would
  // stay open after an emergency off.
  auto r = hilfe::hilfe_not_aus(k);
  // The command is a T row, while the rtc commands in the table all run on the main thread. Ending
  // the connections is therefore handed to that thread instead of being called directly, which
  // keeps it from running alongside an rtc handler. The result in r is not looked at first, so the
  // connections are also ended when the help module returned an error; an emergency off must not
  // depend on the first half succeeding.
  k.app.auf_hauptthread(rtc::rtc_alle_beenden);
  // The reply reflects the help module's step alone. It says nothing about how the ending of the
  // peer connections went, so the page cannot take it as a report on them.
  return r;
}

// The size is written out and has to follow the number of rows. One row too many fails to compile;
// one too few compiles, and the last element is filled with an empty name, subsystem 0 and a null
// handler. The test catches that element, because its name is shorter than five characters and
// subsystem 0 is not in the expected counts. Likewise, a row that ends before its last column
// still compiles and gets a null handler. Names must be unique across all subsystems, not just
// within one. The subsystem numbers match the section headings, and no row uses 2. Names and keys
// are views of string literals, so they stay valid for the whole run.
const std::array<BefehlInfo, 280> TABELLE{{
    // 1: Application shell and command dispatch
    {"app_beenden", 1, H, J, "", app_beenden},
    {"beenden_frage_abholen", 1, H, J, "", beenden_frage_abholen},
    {"benachrichtigung_zeigen", 1, H, J, "titel,text", benachrichtigung_zeigen},
    {"get_settings", 1, H, J, "", settings::get_settings},
    {"link_oeffnen", 1, H, J, "url", link_oeffnen},
    {"media_extern_status", 1, H, J, "", media_extern_status},
    {"save_settings", 1, H, J, "settings", settings::save_settings},
    {"sprache_setzen", 1, H, J, "sprache", sprache_setzen},
    {"support_request", 1, T, J, "name,nachricht", api::support_request},
    {"text_speichern", 1, T, J, "pfad,inhalt", text_speichern},
    {"update_check", 1, T, J, "", update::update_check},
    {"update_install", 1, T, J, "", update::update_install},
    // 3: Service client, account and cloud files
    {"has_saved_login", 3, H, J, "", api::has_saved_login},
    {"server_url", 3, H, J, "", server_url},
    {"auto_login", 3, T, J, "", api::auto_login},
    {"current_user", 3, T, J, "", api::current_user},
    {"dokument_laden", 3, T, J, "bereich,path", dokumente::dokument_laden},
    {"dokument_oeffnen", 3, T, J, "bereich,ordner,datei,neu", dokumente::dokument_oeffnen},
    {"dokument_speichern", 3, T, J, "path,datenB64,erwartet,ueberschreiben", dokumente::dokument_speichern},
    {"dokument_stand", 3, T, J, "path", dokumente::dokument_stand},
    {"is_moderator", 3, T, J, "", moderation::is_moderator},
    {"kennwort_geaendert", 3, T, J, "neu", api::kennwort_geaendert},
    {"konto", 3, T, J, "method,path,body", api::konto},
    {"list_dir", 3, T, J, "path", api::list_dir},
    {"login", 3, T, J, "username,password,remember", api::login},
    {"logout", 3, T, J, "forget", api::logout},
    {"mod_ki", 3, T, J, "method,path,body", api::mod_ki},
    {"mod_mkdir", 3, T, J, "path", moderation::mod_mkdir},
    {"mod_move", 3, T, J, "items,target", moderation::mod_move},
    {"mod_rename", 3, T, J, "path,target,isDir", moderation::mod_rename},
    {"mod_restore", 3, T, J, "items", moderation::mod_restore},
    {"mod_trash", 3, T, J, "items", moderation::mod_trash},
    {"notiz_lesen", 3, T, J, "", api::notiz_lesen},
    {"notiz_speichern", 3, T, J, "text", api::notiz_speichern},
    {"passwort_reset_anfordern", 3, T, J, "konto", api::passwort_reset_anfordern},
    {"passwort_reset_status", 3, T, J, "", api::passwort_reset_status},
    {"perso_delete", 3, T, J, "items", api::perso_delete},
    {"perso_mkdir", 3, T, J, "path", api::perso_mkdir},
    {"perso_mkdir_all", 3, T, J, "path", api::perso_mkdir_all},
    {"perso_papierkorb", 3, T, J, "items", api::perso_papierkorb},
    {"perso_papierkorb_leeren", 3, T, J, "", api::perso_papierkorb_leeren},
    {"perso_quota", 3, T, J, "", api::perso_quota},
    {"perso_rename", 3, T, J, "path,target,isDir", api::perso_rename},
    {"perso_usage", 3, T, J, "", api::perso_usage},
    {"perso_wiederherstellen", 3, T, J, "items", api::perso_wiederherstellen},
    {"zf_token", 3, T, J, "aktion,code", api::zf_token},
    // 4: Download and upload manager
    {"cancel_download", 4, H, J, "id", downloads::cancel_download},
    {"cancel_upload", 4, H, J, "id", uploads::cancel_upload},
    {"clear_finished", 4, H, J, "", downloads::clear_finished},
    {"clear_uploads", 4, H, J, "", uploads::clear_uploads},
    {"enqueue_uploads", 4, H, J, "paths,persoDir,free", uploads::enqueue_uploads},
    {"pause_download", 4, H, J, "id", downloads::pause_download},
    {"queue", 4, H, J, "", downloads::queue},
    {"raetsel_oeffnen", 4, H, J, "url", jd_raetsel::raetsel_oeffnen},
    {"resume_download", 4, H, J, "id", downloads::resume_download},
    {"target_dir", 4, H, J, "", downloads::target_dir},
    {"upload_endungen", 4, H, J, "", uploads::upload_endungen},
    {"uploads", 4, H, J, "", uploads::uploads},
    {"cnl_start", 4, T, J, "", cnl::cnl_start},
    {"dlc_lesen", 4, T, J, "path", cnl::dlc_lesen},
    {"enqueue", 4, T, J, "items,target", downloads::enqueue},
    {"jd_raetsel_oeffnen", 4, T, J, "id", jd_raetsel::jd_raetsel_oeffnen},
    // 5: Password vault
    {"tresor_beruehren", 5, H, J, "", tresor_beruehren},
    {"tresor_generate", 5, H, J, "len,upper,lower,digits,symbols", tresor_generate},
    {"tresor_suche_abbrechen", 5, H, J, "", tresor_suche_abbrechen},
    {"tresor_add_group", 5, T, J, "name,parent", tresor_add_group},
    {"tresor_copy", 5, T, J, "id,field", tresor_copy},
    {"tresor_create", 5, T, J, "master,keyfile", tresor_create},
    {"tresor_delete_entry", 5, T, J, "id", tresor_delete_entry},
    {"tresor_eintraege_zurueckholen", 5, T, J, "name,ids", tresor_eintraege_zurueckholen},
    {"tresor_entry", 5, T, J, "id", tresor_entry},
    {"tresor_erneut_speichern", 5, T, J, "", tresor_erneut_speichern},
    {"tresor_ersetzen", 5, T, J, "local,master,keyfile", tresor_ersetzen},
    {"tresor_import", 5, T, J, "local,master,keyfile", tresor_import},
    {"tresor_keyfile_create", 5, T, J, "path", tresor_keyfile_create},
    {"tresor_lock", 5, T, J, "", tresor_lock},
    {"tresor_open", 5, T, J, "master,keyfile", tresor_open},
    {"tresor_ort", 5, T, J, "pfad", tresor_ort},
    {"tresor_otp_aus_quelle", 5, T, J, "quelle,id", tresor_otp_aus_quelle},
    {"tresor_pruefen", 5, T, J, "suche", tresor_pruefen},
    {"tresor_save_entry", 5, T, J, "entry", tresor_save_entry},
    {"tresor_schluessel_aendern", 5, T, J, "alt,neu,keyfile,keyfileNeu", tresor_schluessel_aendern},
    {"tresor_schluessel_suchen", 5, T, J, "master,dateien,ordner", tresor_schluessel_suchen},
    {"tresor_sicherung_einsetzen", 5, T, J, "name,master,keyfile", tresor_sicherung_einsetzen},
    {"tresor_sicherung_vergleichen", 5, T, J, "name", tresor_sicherung_vergleichen},
    {"tresor_sicherungen", 5, T, J, "", tresor_sicherungen},
    {"tresor_status", 5, T, J, "", tresor_status},
    {"tresor_tree", 5, T, J, "", tresor_tree},
    // 6: Cloud remotes, network drive and folder sync
    {"cloud_cancel", 6, H, J, "", cloud::cloud_cancel},
    {"cloud_job", 6, H, J, "", cloud::cloud_job},
    {"drive_set_auto", 6, H, J, "auto", cloud::drive_set_auto},
    {"sync_config", 6, H, J, "", sync::sync_config},
    {"sync_now", 6, H, J, "", sync::sync_now},
    {"sync_pause", 6, H, J, "paused", sync::sync_pause},
    {"sync_resolve_deletes", 6, H, J, "id,confirm", sync::sync_resolve_deletes},
    {"sync_retry", 6, H, J, "id,path", sync::sync_retry},
    {"sync_save", 6, H, J, "config", sync::sync_save},
    {"sync_status", 6, H, J, "", sync::sync_status},
    {"cloud_add_nextcloud", 6, T, J, "name,url,user,password", cloud::cloud_add_nextcloud},
    {"cloud_add_oauth", 6, T, J, "name,kind", cloud::cloud_add_oauth},
    {"cloud_list", 6, T, J, "name,path", cloud::cloud_list},
    {"cloud_onedrive_laufwerk_setzen", 6, T, J, "name,id", cloud::cloud_onedrive_laufwerk_setzen},
    {"cloud_onedrive_laufwerke", 6, T, J, "name", cloud::cloud_onedrive_laufwerke},
    {"cloud_remotes", 6, T, J, "", cloud::cloud_remotes},
    {"cloud_remove", 6, T, J, "name", cloud::cloud_remove},
    {"cloud_transfer", 6, T, J, "name,toKorvane,items,srcDir,dstDir,mv,replace", cloud::cloud_transfer},
    {"drive_mount", 6, T, J, "config", cloud::drive_mount},
    {"drive_status", 6, T, J, "", cloud::drive_status},
    {"drive_unmount", 6, T, J, "", cloud::drive_unmount},
    // 7: System backup and restore points
    {"backup_status", 7, H, J, "", backup_status},
    {"backup_einrichten", 7, T, J, "", backup_einrichten},
    {"backup_erstellen", 7, T, J, "beschreibung", backup_erstellen},
    {"backup_liste", 7, T, J, "", backup_liste},
    {"backup_pruefen", 7, T, J, "", backup_pruefen},
    {"backup_wiederherstellen", 7, T, J, "id,bestaetigung", backup_wiederherstellen},
    {"systemsicherung_einrichten", 7, T, J, "geraet", systemsicherung_einrichten},
    {"systemsicherung_jetzt", 7, T, J, "", systemsicherung_jetzt},
    {"systemsicherung_konfig", 7, T, J, "konfig", systemsicherung_konfig},
    {"systemsicherung_staende", 7, T, J, "", systemsicherung_staende},
    {"systemsicherung_stand_loeschen", 7, T, J, "geraet,id", systemsicherung_stand_loeschen},
    {"systemsicherung_status", 7, T, J, "", systemsicherung_status},
    {"systemsicherung_zurueckholen", 7, T, J, "geraet,id,snapshot", systemsicherung_zurueckholen},
    // 8: Two-factor authenticator
    {"auth_import_verwerfen", 8, H, J, "", auth_import_verwerfen},
    {"auth_uhr", 8, H, J, "", auth_uhr},
    {"auth_entfernen", 8, T, J, "id", auth_entfernen},
    {"auth_entfernen_viele", 8, T, J, "ids", auth_entfernen_viele},
    {"auth_hinzufuegen", 8, T, J, "eingabe,titel,konto", auth_hinzufuegen},
    {"auth_import_pruefen", 8, T, J, "quelle,passwort,anhaengen", auth_import_pruefen},
    {"auth_import_uebernehmen", 8, T, J, "auswahl", auth_import_uebernehmen},
    {"auth_kopieren", 8, T, J, "id", auth_kopieren},
    {"auth_liste", 8, T, J, "", auth_liste},
    {"auth_notfall", 8, T, J, "master", auth_notfall},
    {"auth_reihenfolge", 8, T, J, "ids", auth_reihenfolge},
    // 9: Emergency sheet
    {"notfall_dokument_entfernen", 9, T, J, "id", notfall_dokument_entfernen},
    {"notfall_dokument_hinzufuegen", 9, T, R, "titel,name", notfall_dokument_hinzufuegen},
    {"notfall_dokument_lesen", 9, T, J, "id", notfall_dokument_lesen},
    {"notfall_dokument_speichern", 9, T, J, "id", notfall_dokument_speichern},
    {"notfall_dokumente", 9, T, J, "", notfall_dokumente},
    {"notfall_laden", 9, T, J, "", notfall_laden},
    {"notfall_loeschen", 9, T, J, "", notfall_loeschen},
    {"notfall_pdf_speichern", 9, T, R, "name", notfall_pdf_speichern},
    {"notfall_speichern", 9, T, J, "blatt,pin", notfall_speichern},
    // 10: Mail client
    {"mail_anhaenge_waehlen", 10, T, J, "", mail_anhaenge_waehlen},
    {"mail_anhang_speichern", 10, T, J, "id,ordner,kennung,index,ziel", mail_anhang_speichern},
    {"mail_flag_gelesen", 10, T, J, "id,ordner,kennung,gelesen", mail_flag_gelesen},
    {"mail_konten", 10, T, J, "", mail_konten},
    {"mail_loeschen", 10, T, J, "id", mail_loeschen},
    {"mail_nachricht", 10, T, J, "id,ordner,kennung", mail_nachricht},
    {"mail_nachricht_loeschen", 10, T, J, "id,ordner,kennung", mail_nachricht_loeschen},
    {"mail_nachrichten", 10, T, J, "id,ordner,anzahl", mail_nachrichten},
    {"mail_oauth_login", 10, T, J, "anbieterId,kontoId,neu", mail_oauth_login},
    {"mail_ordner", 10, T, J, "id", mail_ordner},
    {"mail_senden", 10, T, J, "id,entwurf,von,anhaenge", mail_senden},
    {"mail_shared_setzen", 10, T, J, "id,liste", mail_shared_setzen},
    {"mail_speichern", 10, T, J, "konto", mail_speichern},
    {"mail_suchen", 10, T, J, "id,ordner,text,anzahl", mail_suchen},
    {"mail_test", 10, T, J, "id", mail_test},
    // 11: Calendar
    {"kalender_benachrichtigung_erlauben", 11, H, J, "", kalender_benachrichtigung_erlauben},
    {"kalender_benachrichtigung_test", 11, H, J, "", kalender_benachrichtigung_test},
    {"kalender_abgleich", 11, T, J, "", kalender_abgleich},
    {"kalender_antworten", 11, T, J, "kontoId,id,antwort,kommentar", kalender_antworten},
    {"kalender_termin_loeschen", 11, T, J, "kontoId,id", kalender_termin_loeschen},
    {"kalender_termin_speichern", 11, T, J, "termin", kalender_termin_speichern},
    {"kalender_termine", 11, T, J, "von,bis,neuLaden", kalender_termine},
    // 12: Web integrations and chat
    {"integ_abbrechen", 12, T, J, "", integrationen::integ_abbrechen},
    {"integ_apikey_speichern", 12, T, J, "id,key", integrationen::integ_apikey_speichern},
    {"integ_fuellen", 12, T, J, "id", integrationen::integ_fuellen},
    {"integ_im_browser", 12, T, J, "id", integrationen::integ_im_browser},
    {"integ_liste", 12, T, J, "", integrationen::integ_liste},
    {"integ_oeffnen", 12, T, J, "id", integrationen::integ_oeffnen},
    {"integ_schliessen", 12, T, J, "id", integrationen::integ_schliessen},
    {"integ_totp_einfuegen", 12, T, J, "id", integrationen::integ_totp_einfuegen},
    {"integ_totp_speichern", 12, T, J, "id,schluessel", integrationen::integ_totp_speichern},
    {"integ_trennen", 12, T, J, "id", integrationen::integ_trennen},
    {"integ_verbinden", 12, T, J, "id,basis", integrationen::integ_verbinden},
    {"integ_zugang_speichern", 12, T, J, "id,benutzer,passwort", integrationen::integ_zugang_speichern},
    {"open_chat", 12, T, J, "ziel", integrationen::open_chat},
    // 13: SSH console, file transfer and tunnels
    {"ssh_antwort_abfrage", 13, H, J, "id,antworten", ssh_antwort_abfrage},
    {"ssh_antwort_hostschluessel", 13, H, J, "id,annehmen", ssh_antwort_hostschluessel},
    {"ssh_tunnel_liste", 13, H, J, "id", ssh_tunnel_liste},
    {"ssh_tunnel_schliessen", 13, H, J, "id,lokalPort", ssh_tunnel_schliessen},
    {"ssh_eingabe", 13, T, J, "id,daten", ssh_eingabe},
    {"ssh_groesse", 13, T, J, "id,cols,rows", ssh_groesse},
    {"ssh_schluessel_hinterlegen", 13, T, J, "id,oeffentlich", ssh_schluessel_hinterlegen},
    {"ssh_sftp_hochladen", 13, T, J, "id,quelle,ordner,ueberschreiben", ssh_sftp_hochladen},
    {"ssh_sftp_laden", 13, T, J, "id,pfad,ziel", ssh_sftp_laden},
    {"ssh_sftp_liste", 13, T, J, "id,pfad", ssh_sftp_liste},
    {"ssh_sftp_loeschen", 13, T, J, "id,pfad,ordner", ssh_sftp_loeschen},
    {"ssh_sftp_mkdir", 13, T, J, "id,ordner,name", ssh_sftp_mkdir},
    {"ssh_sftp_start", 13, T, J, "id", ssh_sftp_start},
    {"ssh_sftp_umbenennen", 13, T, J, "id,pfad,neu", ssh_sftp_umbenennen},
    {"ssh_trennen", 13, T, J, "id", ssh_trennen},
    {"ssh_tresor_liste", 13, T, J, "", ssh_tresor_liste},
    {"ssh_tresor_schluessel_erzeugen", 13, T, J, "id", ssh_tresor_schluessel_erzeugen},
    {"ssh_tresor_speichern", 13, T, J, "server", ssh_tresor_speichern},
    {"ssh_tunnel_oeffnen", 13, T, J, "id,zielPort,lokalPort", ssh_tunnel_oeffnen},
    {"ssh_verbinden", 13, T, J, "id,tresor,host,port,benutzer,passwort,schluesselDatei,passphrase,cols,rows,bleibend,kanal", ssh_verbinden},
    {"ssh_zwischenablage_lesen", 13, T, J, "", ssh_zwischenablage_lesen},
    {"ssh_zwischenablage_schreiben", 13, T, J, "text", ssh_zwischenablage_schreiben},
    // 14: Software catalogue and installer
    {"software_abbrechen", 14, H, J, "id", lader::software_abbrechen},
    {"software_aktionen", 14, H, J, "", software::software_aktionen},
    {"software_aktualisieren_abbrechen", 14, H, J, "", software_aktualisieren_abbrechen},
    {"software_aufraeumen", 14, H, J, "", software::software_aufraeumen},
    {"software_auftraege", 14, H, J, "", lader::software_auftraege},
    {"software_standard_ordner", 14, H, J, "", software::software_standard_ordner},
    {"software_warteschlange", 14, H, J, "", software::software_warteschlange},
    {"software_aktualisieren", 14, T, J, "ids,ordner", software::software_aktualisieren},
    {"software_deinstallieren", 14, T, J, "id", software::software_deinstallieren},
    {"software_favoriten_lesen", 14, T, J, "", software::software_favoriten_lesen},
    {"software_favoriten_speichern", 14, T, J, "ids", software::software_favoriten_speichern},
    {"software_flatpak_status", 14, T, J, "", software::software_flatpak_status},
    {"software_installieren", 14, T, J, "id,ordner", software::software_installieren},
    {"software_katalog", 14, T, J, "neu", software::software_katalog},
    {"software_laden", 14, T, J, "id,ordner", software::software_laden},
    {"software_loeschen", 14, T, J, "ordner,datei", software::software_loeschen},
    {"software_lokal", 14, T, J, "ordner", software::software_lokal},
    {"software_status", 14, T, J, "neu", software::software_status},
    // 15: Boot media: ISO downloads and USB writer
    {"iso_abbrechen", 15, H, J, "id", lader::iso_abbrechen},
    {"iso_aufraeumen", 15, H, J, "", lader::iso_aufraeumen},
    {"iso_auftraege", 15, H, J, "", lader::iso_auftraege},
    {"iso_ordner_oeffnen", 15, H, J, "ordner", iso_ordner_oeffnen},
    {"iso_standard_ordner", 15, H, J, "", iso::iso_standard_ordner},
    {"usb_abbrechen", 15, H, J, "", usb::usb_abbrechen},
    {"usb_status", 15, H, J, "", usb::usb_status},
    {"iso_katalog", 15, T, J, "neu", iso::iso_katalog},
    {"iso_laden", 15, T, J, "id,ordner,sku", iso::iso_laden},
    {"iso_loeschen", 15, T, J, "ordner,datei", iso::iso_loeschen},
    {"iso_lokal", 15, T, J, "ordner", iso::iso_lokal},
    {"iso_windows_sprachen", 15, T, J, "id", iso::iso_windows_sprachen},
    {"usb_liste", 15, T, J, "", usb::usb_liste},
    {"usb_schreiben", 15, T, J, "iso,laufwerk", usb::usb_schreiben},
    {"usb_ventoy", 15, T, J, "isos,laufwerk,installieren,rettung,schluesseldatei", usb::usb_ventoy},
    // 16: Encrypted containers
    {"container_close", 16, T, J, "name,force", veracrypt::container_close},
    {"container_close_all", 16, T, J, "", veracrypt::container_close_all},
    {"container_create", 16, T, J, "name,sizeMb,password,encryption,hash,keyfile", veracrypt::container_create},
    {"container_delete", 16, T, J, "name", veracrypt::container_delete},
    {"container_import", 16, T, J, "local,name", veracrypt::container_import},
    {"container_list", 16, T, J, "", veracrypt::container_list},
    {"container_open", 16, T, J, "name,target,password,keyfile,readonly,force", veracrypt::container_open},
    {"container_rescue", 16, T, J, "force", veracrypt::container_rescue},
    {"container_tool", 16, T, J, "", veracrypt::container_tool},
    // 17: Screen, media and images
    {"bild_zwischenablage", 17, H, R, "", bilder::bild_zwischenablage},
    {"bildschirmfoto_abbrechen", 17, H, J, "", bildschirmfoto::bildschirmfoto_abbrechen},
    {"bildschirmfoto_bild", 17, H, J, "id", bildschirmfoto::bildschirmfoto_bild},
    {"bildschirmfoto_info", 17, H, J, "id", bildschirmfoto::bildschirmfoto_info},
    {"freistellen_status", 17, H, J, "", freistellen::freistellen_status},
    {"hilfe_bildschirme", 17, H, J, "", hilfe::hilfe_bildschirme},
    {"hilfe_eingabe", 17, H, J, "eingaben", hilfe::hilfe_eingabe},
    {"hilfe_steuerung", 17, H, J, "bereich", hilfe::hilfe_steuerung},
    {"hilfe_steuerung_entziehen", 17, H, J, "", hilfe::hilfe_steuerung_entziehen},
    {"hilfe_steuerung_moeglich", 17, H, J, "", hilfe::hilfe_steuerung_moeglich},
    {"hilfe_teilen_vorbereiten", 17, H, J, "", hilfe_teilen_vorbereiten},
    {"media_archiv", 17, H, J, "erlaubt", media_archiv},
    {"store_oeffnen", 17, H, J, "ids,name", media::store_oeffnen},
    {"bild_laden", 17, T, J, "bereich,path", media::bild_laden},
    {"bild_lokal_speichern", 17, T, R, "name", bilder::bild_lokal_speichern},
    {"bildschirmfoto_fertig", 17, T, J, "id,rahmen,alle", bildschirmfoto::bildschirmfoto_fertig},
    {"bildschirmfoto_starten", 17, T, J, "", bildschirmfoto::bildschirmfoto_starten},
    {"freistellen_maske", 17, T, R, "", freistellen::freistellen_maske},
    {"freistellen_vorbereiten", 17, T, J, "", freistellen::freistellen_vorbereiten},
    {"hilfe_aufmerksamkeit", 17, T, J, "", hilfe::hilfe_aufmerksamkeit},
    {"hilfe_hinweis", 17, T, J, "text,steuerung", hilfe::hilfe_hinweis},
    {"hilfe_im_browser", 17, T, J, "", hilfe::hilfe_im_browser},
    {"hilfe_not_aus", 17, T, J, "", hilfe_not_aus_mit_verbindungen},
    {"media_extern", 17, T, J, "bereich,path", media::media_extern},
    {"media_format", 17, T, J, "bereich,path", media::media_format},
    {"media_store_freigabe", 17, T, J, "", media::media_store_freigabe},
    {"media_url", 17, T, J, "bereich,path", media::media_url},
    {"player_oeffnen", 17, T, J, "bereich,ordner,datei", media::player_oeffnen},
    {"rtc_anbieten", 17, H, J, "id", rtc::rtc_anbieten},
    {"rtc_beschreibung", 17, H, J, "id,art,sdp", rtc::rtc_beschreibung},
    {"rtc_bild_genommen", 17, H, J, "id,anzahl,schluesselbild", rtc::rtc_bild_genommen},
    {"rtc_freigabe", 17, H, J, "", rtc::rtc_freigabe},
    {"rtc_kandidat", 17, H, J, "id,mline,kandidat", rtc::rtc_kandidat},
    {"rtc_schliessen", 17, H, J, "id", rtc::rtc_schliessen},
    {"rtc_senden", 17, H, J, "id,kanal,text", rtc::rtc_senden},
    {"rtc_statistik", 17, H, J, "id,nr", rtc::rtc_statistik},
    {"rtc_teilen", 17, H, J, "id,bilder_pro_s,bitrate,max_breite,max_hoehe", rtc::rtc_teilen},
    {"rtc_teilen_beenden", 17, H, J, "id", rtc::rtc_teilen_beenden},
    {"rtc_verbinden", 17, H, J, "id,ice_servers,richtlinie,empfangen,kanal", rtc::rtc_verbinden},
}};

}  // namespace

// Returns a view of the static array without copying it. The rows are const and live as long as
// the program, so a caller may keep the span or a pointer to a row after the call. TABELLE sits in
// an unnamed namespace, so code in other source files reaches the rows through this function and
// not by name. The span carries the length, 280 at present, so a loop over it needs no constant of
// its own and follows when rows are added.
std::span<const BefehlInfo> befehlstabelle() { return TABELLE; }

}  // namespace kv::app
