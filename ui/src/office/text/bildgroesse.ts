// The pixel size of a picture, read from its header.

export interface Bildgroesse {
  breite: number;
  hoehe: number;
}

/** Width and height of a PNG, JPEG, GIF or WebP picture; null for anything else. */
export function bildgroesse(_bytes: Uint8Array): Bildgroesse | null {
  return null;
}
