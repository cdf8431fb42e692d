// The QR code of the one-time-password URI, made in the page.
import QRCode from 'qrcode';

/** A PNG data address: 4 modules of margin, 560 pixels wide. */
export function qrBild(text: string): Promise<string> {
  return QRCode.toDataURL(text, { margin: 4, width: 560, errorCorrectionLevel: 'M' });
}
