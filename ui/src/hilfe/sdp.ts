// Start, floor and ceiling of the video bitrate for every video codec of a
// session description, so a shared screen starts sharp instead of ramping up.

const BITRATEN = 'x-google-start-bitrate=1500;x-google-min-bitrate=600;x-google-max-bitrate=4000';
const CODECS = new Set(['vp8', 'vp9', 'h264', 'av1']);

/**
 * Gives every video payload type of VP8, VP9, H264 or AV1 the three bitrate
 * parameters: appended to its fmtp line after ";", or as a line of its own
 * after its rtpmap line when it has none. A line that already carries an
 * x-google- parameter stays as it is; the input's line ending is kept.
 */
export function sdpUmschreiben(sdp: string): string {
  const ende = sdp.includes('\r\n') ? '\r\n' : '\n';
  const zeilen = sdp.split(/\r?\n/);
  let video = false;
  const typen = new Set<string>();
  // First pass: the payload types of the codecs, per video section.
  for (const z of zeilen) {
    if (z.startsWith('m=')) video = z.startsWith('m=video');
    const rtpmap = /^a=rtpmap:(\d+) ([^/]+)\//.exec(z);
    if (video && rtpmap && CODECS.has(rtpmap[2].toLowerCase())) typen.add(rtpmap[1]);
  }
  const mitFmtp = new Set<string>();
  for (const z of zeilen) {
    const fmtp = /^a=fmtp:(\d+) /.exec(z);
    if (fmtp) mitFmtp.add(fmtp[1]);
  }
  const aus: string[] = [];
  for (const z of zeilen) {
    const fmtp = /^a=fmtp:(\d+) (.*)$/.exec(z);
    if (fmtp && typen.has(fmtp[1])) {
      aus.push(fmtp[2].includes('x-google-') ? z : `${z};${BITRATEN}`);
      continue;
    }
    aus.push(z);
    const rtpmap = /^a=rtpmap:(\d+) /.exec(z);
    if (rtpmap && typen.has(rtpmap[1]) && !mitFmtp.has(rtpmap[1])) aus.push(`a=fmtp:${rtpmap[1]} ${BITRATEN}`);
  }
  return aus.join(ende);
}
