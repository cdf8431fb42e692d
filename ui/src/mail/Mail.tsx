// The section "📧 Mail" with its two tabs, "Post" and "Kalender".
import { useState } from 'react';
import { Kalender } from '../kalender/Kalender';
import { t } from '../lib/sprache';
import { Post } from './Post';
import './mail.css';

export function Mail() {
  const [reiter, setReiter] = useState<'post' | 'kalender'>('post');
  return (
    <div className="mail">
      <div className="unterreiter" role="tablist">
        <button role="tab" aria-selected={reiter === 'post'} onClick={() => setReiter('post')}>
          {t('Post', 'Mail')}
        </button>
        <button role="tab" aria-selected={reiter === 'kalender'} onClick={() => setReiter('kalender')}>
          {t('Kalender', 'Calendar')}
        </button>
      </div>
      {reiter === 'post' ? <Post zumKalender={() => setReiter('kalender')} /> : <Kalender />}
    </div>
  );
}
