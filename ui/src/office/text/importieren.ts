// The import of a text document (DOCX, ODT, RTF, plain text) into the
// editor's HTML.

/** The editor HTML of a document's bytes; throws Error("doc-binaer") for old binary Word files. */
export async function dokumentImportieren(_bytes: Uint8Array): Promise<string> {
  throw new Error('noch nicht gebaut');
}
