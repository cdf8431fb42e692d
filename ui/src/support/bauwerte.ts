// Addresses the program is built with (CMake cache values KV_SUPPORT_MAIL,
// KV_SUPPORT_CHAT, KV_KUNDENPORTAL, KV_CHAT_APP, handed to the page's build in
// its environment, cmake/Executable.cmake); a build without them gets the
// program's own addresses.
const wert = (gebaut: unknown, vorgabe: string): string => (typeof gebaut === 'string' && gebaut ? gebaut : vorgabe);

/** The support's mail address. */
export const SUPPORT_MAIL = wert(import.meta.env.VITE_KV_SUPPORT_MAIL, 'support@korvane.ch');
/** The support's chat user, a chat user id. */
export const SUPPORT_CHAT = wert(import.meta.env.VITE_KV_SUPPORT_CHAT, '@support:korvane.ch');
/** The customer portal, where tickets are opened. */
export const KUNDENPORTAL = wert(import.meta.env.VITE_KV_KUNDENPORTAL, 'https://kunden.korvane.ch/');
/** The chat app recommended for phones. */
export const CHAT_APP = wert(import.meta.env.VITE_KV_CHAT_APP, 'Element');
