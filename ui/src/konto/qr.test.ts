import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { expect, it } from 'vitest';
import { qrBild } from './qr';

it('the QR code of the set-up reads back as the one-time-password URI, 560 pixels wide', async () => {
  const uri = 'otpauth://totp/Korvane:anna?secret=JBSWY3DPEHPK3PXP&issuer=Korvane';
  const daten = await qrBild(uri);
  expect(daten.startsWith('data:image/png;base64,')).toBe(true);
  const png = PNG.sync.read(Buffer.from(daten.split(',')[1], 'base64'));
  expect(png.width).toBe(560);
  expect(jsQR(new Uint8ClampedArray(png.data), png.width, png.height)?.data).toBe(uri);
});
