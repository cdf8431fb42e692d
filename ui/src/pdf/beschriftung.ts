// The emergency sheet's labels in its five languages. The preview of the sheet
// and its PDF use the same keys; the sheet's language, not the page's, decides.

export const BLATT_SPRACHEN = [
  ['de', 'Deutsch'],
  ['fr', 'Français'],
  ['it', 'Italiano'],
  ['en', 'English'],
  ['es', 'Español'],
] as const;
export type BlattSprache = (typeof BLATT_SPRACHEN)[number][0];

// Per key: de, fr, it, en, es.
const TABELLE: Record<string, [string, string, string, string, string]> = {
  titel: ['NOTFALLBLATT', "FICHE D'URGENCE", 'SCHEDA DI EMERGENZA', 'EMERGENCY SHEET', 'HOJA DE EMERGENCIA'],
  geboren: ['Geb.', 'Né(e) le', 'Nato/a il', 'Born', 'Nacido/a'],
  blutgruppe: ['Blutgruppe', 'Groupe sanguin', 'Gruppo sanguigno', 'Blood type', 'Grupo sanguíneo'],
  unbekannt: ['unbekannt', 'inconnu', 'sconosciuto', 'unknown', 'desconocido'],
  gewicht: ['Gewicht', 'Poids', 'Peso', 'Weight', 'Peso'],
  groesse: ['Grösse', 'Taille', 'Altezza', 'Height', 'Altura'],
  sprachen: ['Spricht', 'Parle', 'Parla', 'Speaks', 'Habla'],
  warn: ['Warnhinweise', 'Avertissements', 'Avvertenze', 'Warnings', 'Advertencias'],
  allergien: ['Allergien', 'Allergies', 'Allergie', 'Allergies', 'Alergias'],
  medikamente: ['Medikamente', 'Médicaments', 'Farmaci', 'Medications', 'Medicamentos'],
  diagnosen: ['Krankheiten', 'Maladies', 'Malattie', 'Conditions', 'Enfermedades'],
  implantate: ['Implantate & Hilfsmittel', 'Implants et aides', 'Impianti e ausili', 'Implants & aids', 'Implantes y ayudas'],
  kontakte: ['Notfallkontakte', "Contacts d'urgence", 'Contatti di emergenza', 'Emergency contacts', 'Contactos de emergencia'],
  aerzte: ['Ärzte', 'Médecins', 'Medici', 'Doctors', 'Médicos'],
  versicherung: ['Versicherung', 'Assurance', 'Assicurazione', 'Insurance', 'Seguro'],
  verfuegungen: ['Verfügungen', 'Directives', 'Disposizioni', 'Directives', 'Directivas'],
  dokumente: ['Dokumente', 'Documents', 'Documenti', 'Documents', 'Documentos'],
  imHandy: [
    'im Handy hinterlegt (Symbol NOTFALL)',
    'enregistré dans le téléphone (icône NOTFALL)',
    'salvato nel telefono (icona NOTFALL)',
    'stored in the phone (NOTFALL icon)',
    'guardado en el teléfono (icono NOTFALL)',
  ],
  sonstiges: ['Weitere Hinweise', 'Autres remarques', 'Altre note', 'Other notes', 'Otras notas'],
  leicht: ['leicht', 'légère', 'lieve', 'mild', 'leve'],
  mittel: ['mittel', 'modérée', 'moderata', 'moderate', 'moderada'],
  schwer: ['SCHWER', 'SÉVÈRE', 'GRAVE', 'SEVERE', 'GRAVE'],
  nichtAbsetzen: ['NICHT ABSETZEN', 'NE PAS ARRÊTER', 'NON SOSPENDERE', 'DO NOT STOP', 'NO SUSPENDER'],
  seit: ['seit', 'depuis', 'dal', 'since', 'desde'],
  anrufen: ['Anrufen', 'Appeler', 'Chiama', 'Call', 'Llamar'],
  notruf: ['Notruf 144', 'Urgences 144', 'Emergenza 144', 'Emergency 144', 'Emergencias 144'],
  kasse: ['Krankenkasse', 'Caisse maladie', 'Cassa malati', 'Health insurer', 'Aseguradora'],
  nummer: ['Versicherten-Nr.', "N° d'assuré", 'N. assicurato', 'Insurance no.', 'N.º asegurado'],
  unfall: ['Unfallversicherung', 'Assurance accidents', 'Assicurazione infortuni', 'Accident insurance', 'Seguro de accidentes'],
  patientenverfuegung: [
    'Patientenverfügung vorhanden',
    'Directives anticipées existantes',
    'Disposizioni anticipate presenti',
    'Advance directive exists',
    'Testamento vital existente',
  ],
  ort: ['Aufbewahrt', 'Conservées', 'Conservate', 'Kept at', 'Guardado en'],
  organspende: ['Organspende', "Don d'organes", 'Donazione di organi', 'Organ donation', 'Donación de órganos'],
  vertretung: ['Vertretungsperson', 'Représentant(e)', 'Rappresentante', 'Representative', 'Representante'],
  stand: ['Stand', 'Mis à jour', 'Aggiornato', 'Updated', 'Actualizado'],
  erstellt: ['Erstellt mit Korvane', 'Créé avec Korvane', 'Creato con Korvane', 'Made with Korvane', 'Creado con Korvane'],
  pinKnopf: ['Weitere Angaben (PIN)', "Plus d'informations (PIN)", 'Altre informazioni (PIN)', 'More information (PIN)', 'Más información (PIN)'],
  gesundheit: [
    'Enthält Gesundheitsdaten – vertraulich',
    'Contient des données de santé – confidentiel',
    'Contiene dati sanitari – riservato',
    'Contains health data – confidential',
    'Contiene datos de salud – confidencial',
  ],
};

/** A label in the sheet's language; an unknown language gives German, an unknown key itself. */
export function label(schluessel: string, sprache: string): string {
  const zeile = TABELLE[schluessel];
  if (!zeile) return schluessel;
  const stelle = BLATT_SPRACHEN.findIndex(([k]) => k === sprache);
  return zeile[stelle < 0 ? 0 : stelle];
}

/** "2024-03-01" becomes "01.03.2024"; any other text stays as it is. */
export function datumPunkte(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? `${m[3]}.${m[2]}.${m[1]}` : text;
}
