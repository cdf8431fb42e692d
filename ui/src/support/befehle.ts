// The calls of the support section besides the chat's.
import { invoke } from '../bruecke';

/** Opens a web or mail address with the system's handler (the browser, the mail program). */
export const linkOeffnen = (url: string) => invoke<unknown>('link_oeffnen', { url });
