/*
 * Assembles two JavaScript snippets as text, one to fill a sign-in form and one to enter a
 * one-time code, by alternating fixed script parts with quoted caller values. Each snippet is a
 * function that calls itself inside a try block, so an error such as a malformed selector ends it
 * quietly. The origin comparison comes first, and on a mismatch no field is looked up.
 */
#include "integrationen/skripte.hpp"

#include "util/json_text.hpp"

namespace kv::integrationen {

namespace {

// Sets a value through the element's native setter (its own prototype's, else
// HTMLInputElement's), so a value property the page put on the element itself
// is passed by; then "input" and "change", both bubbling.
constexpr std::string_view SKRIPT_SETZEN =
    "function kvSetzen(e,v){var d=Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e),\"value\")||"
    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype,\"value\");"
    "if(d&&d.set){d.set.call(e,v);}else{e.value=v;}"
    "e.dispatchEvent(new Event(\"input\",{bubbles:true}));"
    "e.dispatchEvent(new Event(\"change\",{bubbles:true}));}";

void skript_literal(std::string& aus, std::string_view wert) { json::zeichenkette_anhaengen(aus, wert); }

}  // namespace

std::string autofill_skript(const Fill& fill, std::string_view benutzer, std::string_view passwort,
                            std::string_view ursprung) {
  std::string s;
  // Only a capacity hint: the submit selector and JSON escapes aren't counted, and the string
  // grows if they need more room.
  s.reserve(700 + fill.user.size() + fill.pass.size() + benutzer.size() + passwort.size() + ursprung.size());
  s += "(function(){try{if(location.origin!==";
  skript_literal(s, ursprung);
  s += ")return;";
  s += SKRIPT_SETZEN;
  s += "var u=document.querySelector(";
  skript_literal(s, fill.user);
  s += ");var p=document.querySelector(";
  skript_literal(s, fill.pass);
  // Both fields must exist before either is set, so a missing one never leaves a half-filled form.
  s += ");if(!u||!p)return;kvSetzen(u,";
  skript_literal(s, benutzer);
  s += ");kvSetzen(p,";
  skript_literal(s, passwort);
  s += ");var s=";
  // Without a submit selector the script gets the bare word null, not a quoted string, and its
  // s!==null test skips the click.
  if (fill.submit)
    skript_literal(s, *fill.submit);
  else
    s += "null";
  s += ";if(s!==null){var b=document.querySelector(s);if(b)setTimeout(function(){b.click();},150);}}catch(e){}})();";
  return s;
}

std::string totp_skript(std::string_view code, std::span<const std::string> https_urspruenge) {
  std::string s = "(function(){try{var erlaubt=[";
  // An empty list yields "[]", where indexOf gives -1, so the script answers false on every page.
  for (std::size_t i = 0; i < https_urspruenge.size(); ++i) {
    if (i) s += ',';
    skript_literal(s, https_urspruenge[i]);
  }
  s += "];if(erlaubt.indexOf(location.origin)<0)return false;";
  // The focused input wins, then the first one-time-code field, then a match by name, id or
  // autocomplete. That last step needs exactly one match: with two, e becomes null and the answer
  // is false.
  s += "function passt(e){return !!e&&e.tagName===\"INPUT\"&&!e.disabled&&!e.readOnly&&"
       "/^(text|tel|number|password|)$/i.test(e.type||\"\")&&e.offsetParent!==null;}"
       "var e=document.activeElement;"
       "if(!passt(e)){e=document.querySelector('input[autocomplete=\"one-time-code\"]');"
       "if(!passt(e)){var l=Array.prototype.filter.call(document.querySelectorAll(\"input\"),function(x){"
       "return passt(x)&&/otp|totp|2fa|tfa|code|token/i.test((x.name||\"\")+\" \"+(x.id||\"\")+\" \"+"
       "(x.getAttribute(\"autocomplete\")||\"\"));});e=l.length===1?l[0]:null;}}"
       "if(!passt(e))return false;"
       "var d=Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e),\"value\")||"
       "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype,\"value\");"
       "if(d&&d.set){d.set.call(e,";
  // The code is written into both branches, the native setter call and the plain assignment; only
  // one of them runs.
  skript_literal(s, code);
  s += ");}else{e.value=";
  skript_literal(s, code);
  s += ";}e.focus();e.dispatchEvent(new Event(\"input\",{bubbles:true}));"
       "e.dispatchEvent(new Event(\"change\",{bubbles:true}));return true;}catch(x){return false;}})();";
  return s;
}

}  // namespace kv::integrationen
