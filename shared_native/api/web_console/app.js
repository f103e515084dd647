// The web console: one Vue component that signs in with the TV's passcode and
// then manages providers and filters, searches and browses the catalogue,
// starts playback on the TV, acts as its remote control and makes backups.
//
// Everything a provider sends (names, titles, plots, guide titles, image
// addresses) is shown as text through interpolation only; images are shown
// only for http, https and data addresses.
'use strict';

(function () {
  const TABS = ['Providers', 'Filters', 'Search', 'Browse', 'Import/Export', 'Remote Control'];
  const SESSION_EXPIRED = 'Your session has expired. Please authenticate again.';

  function emptyProviderForm() {
    return { n: '', url: '', u: '', p: '', 3: '', x: '', h: '', m: false, v: true, e: true, epg: true, af: true };
  }

  function firstPresent(object, keys) {
    for (const key of keys) {
      if (object[key] !== undefined && object[key] !== null) return object[key];
    }
    return undefined;
  }

  function asBoolean(value) {
    if (typeof value === 'string') return value === 'true' || value === '1';
    return Boolean(value);
  }

  // JSON.parse, except that a whole number beyond the doubles' exact range
  // (a provider's 64-bit stream id) is kept as its digits: read as a number
  // it would lose its last digits and name another stream.
  const JSON_TOKEN = /"(?:[^"\\]|\\.)*"|(?<![\d.eE+-])-?\d{16,}(?![\d.eE])/g;
  function parseExact(source) {
    const quoted = source.replace(JSON_TOKEN, (token) =>
      token[0] === '"' || Number.isSafeInteger(Number(token)) ? token : '"' + token + '"');
    return JSON.parse(quoted);
  }

  // Lists of stream ids by key as JSON, each id a bare number to its last
  // digit (JSON.stringify would quote an id that parseExact kept as digits).
  function idListsJson(lists) {
    const parts = Object.keys(lists).map((key) => JSON.stringify(key) + ':[' +
      (Array.isArray(lists[key]) ? lists[key] : []).map((id) => (/^-?\d+$/.test(String(id)) ? String(id) : JSON.stringify(id))).join(',') + ']');
    return '{' + parts.join(',') + '}';
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // One provider object of the server in the page's short form. The long
  // keys are those the server lists ("is_m3u8", "filter_adult",
  // "homerun_device_id"), so an edit starts from the stored values.
  function normalizeProvider(raw) {
    const type = text(firstPresent(raw, ['type'])).toLowerCase();
    const pick = (keys, fallback) => {
      const value = firstPresent(raw, keys);
      return value === undefined ? fallback : value;
    };
    return {
      id: pick(['id'], 0),
      n: text(pick(['n', 'name'], '')),
      e: asBoolean(pick(['e', 'enabled'], true)),
      url: text(pick(['url'], '')),
      u: text(pick(['u', 'username'], '')),
      p: text(pick(['p', 'password'], '')),
      3: text(pick(['3', 'm3u_url'], '')),
      x: text(pick(['x', 'xmltv_url'], '')),
      h: text(pick(['h', 'hdhomerun_device_id', 'homerun_device_id', 'device_id'], '')),
      m: asBoolean(pick(['m', 'is_m3u8'], false)),
      v: asBoolean(pick(['v', 'vod_enabled'], type === 'xtream')),
      epg: asBoolean(pick(['epg', 'epg_enabled'], true)),
      af: asBoolean(pick(['af', 'filter_adult'], false)),
      lastUpdated: pick(['last_updated'], ''),
      lastSyncStatus: text(pick(['last_sync_status'], '')),
      type: type,
    };
  }

  function providerKind(provider) {
    if (provider.h) return 'HDHomeRun';
    if (provider[3]) return 'M3U';
    if (provider.url) return 'XStream';
    return null;
  }

  // Only addresses that cannot run script are shown as images.
  function safeImageUrl(value) {
    const url = text(value).trim();
    return /^(https?:|data:)/i.test(url) ? url : '';
  }

  function typeLabel(type) {
    const value = text(type).trim();
    if (!value) return '';
    if (value.toLowerCase() === 'live') return 'Live TV';
    return value.charAt(0).toUpperCase() + value.slice(1);
  }

  function clock(seconds) {
    const whole = Math.max(0, Math.floor(Number(seconds)));
    return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
  }

  function shortAddress(address) {
    const value = text(address);
    return value.length > 50 ? value.slice(0, 50) + '...' : value;
  }

  function utcDate() {
    return new Date().toISOString().slice(0, 10);
  }

  // Search answers come grouped by kind; every item gets its type, its
  // provider and the id that playing it needs.
  function flattenResults(results) {
    if (Array.isArray(results)) return results;
    if (!results || typeof results !== 'object') return [];
    const completed = [];
    const add = (list, type, idKey, idSources) => {
      for (const item of Array.isArray(list) ? list : []) {
        const entry = Object.assign({}, item);
        if (!entry.type) entry.type = type;
        entry.provider = text(firstPresent(item, ['provider', 'providerName']));
        const id = firstPresent(item, idSources);
        if (entry[idKey] === undefined && id !== undefined) entry[idKey] = id;
        completed.push(entry);
      }
    };
    add(results.channels, 'live', 'streamId', ['streamId', 'stream_id', 'sourceStreamId', 'id']);
    add(results.vod, 'vod', 'streamId', ['streamId', 'stream_id', 'sourceStreamId', 'id']);
    add(results.series, 'series', 'seriesId', ['seriesId', 'series_id', 'id']);
    return completed;
  }

  function itemIcon(item) {
    return safeImageUrl(firstPresent(item, ['icon', 'logoUrl', 'logo', 'posterUrl', 'cover']));
  }

  function itemName(item) {
    return text(firstPresent(item, ['name', 'title']));
  }

  function hasRating(item) {
    return item.rating !== undefined && item.rating !== null && item.rating !== '' && Number(item.rating) !== 0;
  }

  function badgeKind(type) {
    const value = text(type).toLowerCase();
    if (value === 'live' || value === 'channels') return 'live';
    if (value === 'series') return 'series';
    return 'vod';
  }

  function hideImage(event) {
    event.target.style.display = 'none';
  }

  // One channel, movie or series of a search or browse list.
  const ItemRow = {
    props: { item: { type: Object, required: true }, withSource: { type: Boolean, default: false } },
    emits: ['play'],
    methods: { itemIcon, itemName, hasRating, badgeKind, typeLabel, hideImage },
    template: `
<div class="result-row">
  <img v-if="itemIcon(item)" class="result-icon" :src="itemIcon(item)" alt="" loading="lazy" @error="hideImage">
  <div class="result-info">
    <div class="result-title">
      <span class="result-name">{{ itemName(item) }}</span>
      <span class="badge" :class="'badge-' + badgeKind(item.type)">{{ typeLabel(item.type) }}</span>
    </div>
    <div v-if="withSource || hasRating(item)" class="result-meta">
      <span v-if="withSource && item.provider">{{ item.provider }}</span>
      <span v-if="withSource && item.categoryName">{{ item.categoryName }}</span>
      <span v-if="hasRating(item)">★ {{ item.rating }}</span>
    </div>
    <div v-if="item.epgInfo && item.epgInfo.title" class="result-epg">{{ item.epgInfo.title }}</div>
  </div>
  <button class="btn btn-primary btn-play" @click="$emit('play')">▶ Play</button>
</div>`,
  };

  // A dialog over the page with its title and close button.
  const ModalFrame = {
    props: { title: { type: String, default: '' }, wide: { type: Boolean, default: false } },
    emits: ['close'],
    template: `
<div class="modal-backdrop" @click.self="$emit('close')">
  <div class="modal" :class="{ 'modal-wide': wide }" role="dialog" aria-modal="true">
    <div class="modal-header">
      <h2>{{ title }}</h2>
      <button class="btn btn-icon" title="Close" @click="$emit('close')">×</button>
    </div>
    <slot></slot>
  </div>
</div>`,
  };

  const template = `
<div class="app">
  <div v-if="!isAuthenticated" class="auth-screen">
    <div class="auth-card">
      <h1 class="logo">Orvel</h1>
      <p class="auth-hint">Enter the 4-character code shown on your TV</p>
      <input ref="codeInput" v-model="authCode" class="code-input" type="text" maxlength="4" placeholder="abcd"
             autocomplete="off" autocapitalize="off" spellcheck="false" @keyup.enter="authenticate">
      <button class="btn btn-primary btn-block" :disabled="loading" @click="authenticate">Connect</button>
      <p v-if="authError" class="auth-error">{{ authError }}</p>
    </div>
  </div>

  <div v-else class="main">
    <header class="top-bar">
      <h1 class="logo">Orvel</h1>
      <div v-if="playbackStatus && playbackStatus.currentItem" class="now-playing">
        <div class="now-playing-text">
          <span class="now-playing-label">Now Playing:</span>
          <span class="now-playing-name">{{ nowPlayingName }}</span>
          <span v-if="playbackStatus.currentItem.type === 'series'" class="now-playing-episode">S{{ playbackStatus.currentItem.season }}E{{ playbackStatus.currentItem.episode }}</span>
          <span v-if="!nothingPlaying" class="badge">{{ typeLabel(playbackStatus.currentItem.type) }}</span>
        </div>
        <div class="now-playing-controls">
          <button class="btn btn-icon" title="Rewind 30s" @click="seek(-30)">⏪</button>
          <button class="btn btn-icon" :title="playbackStatus.isPlaying ? 'Pause' : 'Play'" @click="playPause">{{ playbackStatus.isPlaying ? '⏸' : '▶' }}</button>
          <button class="btn btn-icon" title="Forward 30s" @click="seek(30)">⏩</button>
          <button class="btn btn-icon" title="Stop" @click="stopPlayback">⏹</button>
        </div>
      </div>
      <div class="top-actions">
        <button class="btn" @click="refreshAll">Refresh</button>
        <button class="btn btn-danger" @click="shutdownServer">Shutdown Server</button>
        <button class="btn" @click="logout">Logout</button>
      </div>
    </header>
    <div v-if="nativeStoreError" class="store-banner">Native store unavailable. {{ nativeStoreError }}</div>

    <nav class="tabs" :class="{ 'scrolled-to-end': tabsAtEnd }" @scroll="noteTabsScroll">
      <button v-for="tab in tabs" :key="tab" class="tab" :class="{ active: activeTab === tab }" @click="openTab(tab, $event)">{{ tab }}</button>
    </nav>

    <section v-if="activeTab === 'Providers'" class="panel">
      <div class="section-header">
        <h2>Providers</h2>
        <button class="btn btn-primary" @click="openAddProvider">Add Provider</button>
      </div>
      <p v-if="loadingProviders" class="muted">Loading providers...</p>
      <div v-else-if="providerList.length === 0" class="empty-state">
        <p>No providers configured</p>
        <button class="btn btn-primary" @click="openAddProvider">Add Your First Provider</button>
      </div>
      <div v-else class="provider-grid">
        <div v-for="provider in providerList" :key="provider.n" class="provider-card">
          <div class="provider-card-header">
            <h3 class="provider-name">{{ provider.n }}</h3>
            <div class="provider-actions">
              <button class="btn btn-small" @click="openEditProvider(provider)">Edit</button>
              <button class="btn btn-small" @click="openFilters(provider)">Filters</button>
              <button class="btn btn-small btn-danger" @click="deleteProvider(provider)">Delete</button>
            </div>
          </div>
          <p v-if="provider.url && providerKind(provider) === 'XStream'" class="provider-detail"><span class="label">XStream URL:</span> {{ shortAddress(provider.url) }}</p>
          <p v-if="provider[3]" class="provider-detail"><span class="label">M3U URL:</span> {{ shortAddress(provider[3]) }}</p>
          <p v-if="provider.h" class="provider-detail"><span class="label">HDHomeRun Device:</span> {{ provider.h }}</p>
          <p class="provider-detail"><span class="label">Status:</span> <span :class="provider.e ? 'status-enabled' : 'status-disabled'">{{ provider.e ? 'Enabled' : 'Disabled' }}</span></p>
        </div>
      </div>
    </section>

    <section v-if="activeTab === 'Filters'" class="panel">
      <h2>Provider Filters</h2>
      <p v-if="providerList.length === 0" class="empty-state">Add a provider first to manage filters</p>
      <template v-else>
        <label class="field-label" for="filter-provider">Select Provider:</label>
        <select id="filter-provider" v-model="selectedProviderForFilters" class="select">
          <option value="">Choose a provider...</option>
          <option v-for="provider in providerList" :key="provider.n" :value="provider.n">{{ provider.n }}</option>
        </select>
        <div v-if="selectedProviderForFilters" class="filter-section">
          <div class="section-header">
            <h3>Categories</h3>
            <button class="btn btn-small" :disabled="loadingFilterInfo" @click="loadFilterInfo">{{ loadingFilterInfo ? 'Loading...' : 'Refresh' }}</button>
          </div>
          <p v-if="loadingFilterInfo" class="muted">Loading categories and channels...</p>
          <div v-else-if="filterInfo.length === 0" class="empty-state">
            <p>No categories available</p>
            <p class="muted">Data may still be loading. Try clicking Refresh.</p>
          </div>
          <ul v-else class="category-list">
            <li v-for="category in filterInfo" :key="category.id" class="category-row">
              <div class="category-line">
                <button class="btn btn-icon btn-toggle" @click="toggleCategory(category)">{{ category.expanded ? '▼' : '▶' }}</button>
                <label class="check">
                  <input type="checkbox" :checked="!isCategoryHidden(category)" @change="setCategoryVisible(category, $event.target.checked)">
                  <span>{{ category.name }}</span>
                </label>
              </div>
              <div v-if="category.expanded" class="channel-list">
                <p v-if="category.loadingChannels" class="muted">Loading channels...</p>
                <p v-else-if="category.channels.length === 0" class="muted">No channels</p>
                <label v-else v-for="channel in category.channels" :key="channel.streamId" class="check channel-row">
                  <input type="checkbox" :checked="!isChannelHidden(category, channel)" @change="setChannelVisible(category, channel, $event.target.checked)">
                  <span>{{ channel.name }}</span>
                </label>
              </div>
            </li>
          </ul>
        </div>
      </template>
    </section>

    <section v-if="activeTab === 'Search'" class="panel">
      <h2>Search Content</h2>
      <div class="search-controls">
        <input v-model="searchQuery" class="input search-input" type="search" placeholder="Search for channels, movies, or series..." @keyup.enter="search">
        <button class="btn btn-primary" :disabled="searchQuery.trim().length < 2" @click="search">Search</button>
      </div>
      <div class="search-options">
        <label class="check"><input v-model="showLiveTV" type="checkbox"> <span>Live TV</span></label>
        <label class="check"><input v-model="showMovies" type="checkbox"> <span>Movies</span></label>
        <label class="check"><input v-model="showSeries" type="checkbox"> <span>Series</span></label>
        <label class="check"><input v-model="searchEPG" type="checkbox"> <span>Include Future EPG</span></label>
      </div>
      <p class="search-message" :class="{ hidden: !searchMessage }">{{ searchMessage }}</p>
      <p v-if="searchLoading" class="muted">Searching...</p>
      <div v-else-if="searchResults.length > 0">
        <h3>Results ({{ searchResults.length }})</h3>
        <item-row v-for="(item, index) in searchResults" :key="index" :item="item" :with-source="true" @play="play(item)"></item-row>
      </div>
      <p v-else-if="hasSearched" class="empty-state">No results found for "{{ searchQuery }}"</p>
    </section>

    <section v-if="activeTab === 'Browse'" class="panel">
      <h2>Browse Content</h2>
      <div class="browse-controls">
        <select v-model="browseProvider" class="select">
          <option value="">Select a provider...</option>
          <option v-for="provider in providerList" :key="provider.n" :value="provider.n">{{ provider.n }}</option>
        </select>
        <div class="kind-buttons">
          <button class="btn" :class="{ active: browseContentType === 'live' }" @click="browseContentType = 'live'">Live TV</button>
          <button class="btn" :class="{ active: browseContentType === 'movies' }" :disabled="!browseIsXtream"
                  :title="browseIsXtream ? '' : 'Only available for XStream providers'" @click="browseContentType = 'movies'">Movies</button>
          <button class="btn" :class="{ active: browseContentType === 'series' }" :disabled="!browseIsXtream"
                  :title="browseIsXtream ? '' : 'Only available for XStream providers'" @click="browseContentType = 'series'">Series</button>
        </div>
      </div>
      <p v-if="browseLoading" class="muted">Loading content...</p>
      <div v-else-if="browseCategories.length > 0" class="browse-list">
        <div v-for="category in browseCategories" :key="category.id" class="browse-category">
          <button class="browse-category-header" @click="toggleBrowseCategory(category)">
            <span class="toggle-mark">{{ expandedBrowseCategories.has(category.id) ? '▼' : '►' }}</span>
            <span class="browse-category-name">{{ category.name }}</span>
            <span class="muted">({{ itemCount(categoryItems(category).length) }})</span>
          </button>
          <div v-if="expandedBrowseCategories.has(category.id)" class="browse-items">
            <item-row v-for="(item, index) in categoryItems(category)" :key="index" :item="item" @play="play(item)"></item-row>
          </div>
        </div>
      </div>
      <p v-else class="empty-state">{{ browseProvider ? 'No content available' : 'Select a provider to browse content' }}</p>
    </section>

    <section v-if="activeTab === 'Import/Export'" class="panel">
      <h2>Backup &amp; Restore</h2>
      <div class="backup-grid">
        <div class="card">
          <h3>Export Data</h3>
          <p class="muted">Download all your providers and filter settings</p>
          <button class="btn btn-primary" @click="exportData">Export</button>
        </div>
        <div class="card">
          <h3>Import Data</h3>
          <p class="muted">Restore providers and filters from a backup</p>
          <button class="btn btn-primary" @click="$refs.importFile.click()">Choose File</button>
          <input ref="importFile" class="file-input" type="file" accept=".json" @change="importData">
        </div>
      </div>
      <p v-if="importMessage" class="import-message" :class="importMessageType">{{ importMessage }}</p>
    </section>

    <section v-if="activeTab === 'Remote Control'" class="panel">
      <h2>Remote Control</h2>
      <div v-if="playbackStatus && playbackStatus.currentItem" class="remote-now-playing">
        <div class="now-playing-label">Now Playing</div>
        <div class="now-playing-name">{{ nowPlayingName }}</div>
        <div v-if="!nothingPlaying" class="badge">{{ typeLabel(playbackStatus.currentItem.type) }}</div>
        <div v-if="hasProgress && !nothingPlaying" class="progress-text">{{ clock(playbackStatus.position) }} / {{ clock(playbackStatus.duration) }}</div>
      </div>
      <div class="remote">
        <div class="dpad">
          <button class="btn remote-btn dpad-up" title="Up" @click="press('up')">▲</button>
          <button class="btn remote-btn dpad-left" title="Left" @click="press('left')">◀</button>
          <button class="btn remote-btn dpad-ok" title="Select" @click="press('select')">OK</button>
          <button class="btn remote-btn dpad-right" title="Right" @click="press('right')">▶</button>
          <button class="btn remote-btn dpad-down" title="Down" @click="press('down')">▼</button>
        </div>
        <div class="remote-row">
          <button class="btn remote-btn" title="Back" @click="press('back')">←</button>
        </div>
        <div class="remote-row transport">
          <button class="btn remote-btn" title="Rewind" @click="press('rewind')">⏪</button>
          <button class="btn remote-btn" :title="isPlaying ? 'Pause' : 'Play'" @click="press('play_pause')">{{ isPlaying ? '⏸' : '▶' }}</button>
          <button class="btn remote-btn" title="Fast Forward" @click="press('fast_forward')">⏩</button>
          <button class="btn remote-btn" :title="isMuted ? 'Unmute' : 'Mute'" @click="press('mute')">{{ isMuted ? '🔇' : '🔊' }}</button>
        </div>
      </div>
    </section>
  </div>

  <modal-frame v-if="showProviderModal" :title="editingProviderName ? 'Edit Provider' : 'Add New Provider'" @close="closeProviderModal">
      <form class="modal-body" @submit.prevent="saveProvider">
        <label class="field-label" for="provider-name">Provider Name *</label>
        <input id="provider-name" v-model="providerForm.n" class="input" type="text" :readonly="Boolean(editingProviderName)">
        <div class="kind-tabs">
          <button v-for="kind in providerKinds" :key="kind" type="button" class="tab" :class="{ active: providerType === kind }" @click="providerType = kind">{{ kind }}</button>
        </div>
        <template v-if="providerType === 'XStream'">
          <label class="field-label" for="provider-url">XStream API URL *</label>
          <input id="provider-url" v-model="providerForm.url" class="input" type="url">
          <label class="field-label" for="provider-user">Username</label>
          <input id="provider-user" v-model="providerForm.u" class="input" type="text" autocomplete="off">
          <label class="field-label" for="provider-password">Password</label>
          <input id="provider-password" v-model="providerForm.p" class="input" type="password" autocomplete="new-password">
        </template>
        <template v-if="providerType === 'M3U'">
          <label class="field-label" for="provider-m3u">M3U URL *</label>
          <input id="provider-m3u" v-model="providerForm[3]" class="input" type="url">
          <label class="field-label" for="provider-xmltv">XMLTV URL</label>
          <input id="provider-xmltv" v-model="providerForm.x" class="input" type="url">
          <label class="check"><input v-model="providerForm.m" type="checkbox"> <span>M3U8 Format</span></label>
        </template>
        <template v-if="providerType === 'HDHomeRun'">
          <label class="field-label" for="provider-device">Device ID *</label>
          <input id="provider-device" v-model="providerForm.h" class="input" type="text" placeholder="e.g. XXXXXXXX">
        </template>
        <template v-if="providerType === 'XStream'">
          <label class="check"><input v-model="providerForm.v" type="checkbox"> <span>Enable VOD</span></label>
          <label class="check"><input v-model="providerForm.epg" type="checkbox"> <span>Enable EPG</span></label>
          <label class="check"><input v-model="providerForm.af" type="checkbox"> <span>Filter Adult Content</span></label>
        </template>
        <label class="check"><input v-model="providerForm.e" type="checkbox"> <span>Enable Provider</span></label>
        <div class="modal-footer">
          <button type="button" class="btn" @click="closeProviderModal">Cancel</button>
          <button type="submit" class="btn btn-primary" :disabled="!providerFormValid">{{ editingProviderName ? 'Update' : 'Add' }} Provider</button>
        </div>
      </form>
  </modal-frame>

  <modal-frame v-if="showSeriesModal" :title="selectedSeriesName" :wide="true" @close="closeSeriesModal">
      <div class="modal-body">
        <p v-if="seriesLoading" class="muted">Loading series details...</p>
        <template v-else-if="seriesDetails">
          <div class="series-info">
            <img v-if="seriesCover" class="series-cover" :src="seriesCover" alt="" @error="hideImage">
            <div class="series-facts">
              <p v-if="seriesInfo.rating"><span class="label">Rating:</span> ★ {{ seriesInfo.rating }}</p>
              <p v-if="seriesInfo.genre"><span class="label">Genre:</span> {{ seriesInfo.genre }}</p>
              <p v-if="seriesInfo.releaseDate"><span class="label">Released:</span> {{ seriesInfo.releaseDate }}</p>
              <p v-if="seriesInfo.cast"><span class="label">Cast:</span> {{ seriesInfo.cast }}</p>
              <p v-if="seriesInfo.plot" class="plot">{{ seriesInfo.plot }}</p>
            </div>
          </div>
          <h3>Seasons &amp; Episodes</h3>
          <div v-for="season in seriesSeasons" :key="season.seasonNumber" class="season">
            <button class="browse-category-header" @click="toggleSeason(season.seasonNumber)">
              <span class="toggle-mark">{{ expandedSeasons.includes(season.seasonNumber) ? '▼' : '►' }}</span>
              <span>{{ season.name }}</span>
              <span class="muted">({{ season.episodeCount }} episodes)</span>
            </button>
            <div v-if="expandedSeasons.includes(season.seasonNumber)" class="episode-list">
              <div v-for="episode in seasonEpisodes(season.seasonNumber)" :key="episode.id" class="result-row">
                <div class="result-info">
                  <div class="result-name">E{{ episode.episodeNum }}: {{ episodeTitle(episode) }}</div>
                  <div class="result-meta">
                    <span v-if="episode.info && episode.info.duration">{{ episode.info.duration }}</span>
                    <span v-if="episode.info && episode.info.rating">★ {{ episode.info.rating }}</span>
                  </div>
                  <p v-if="episode.info && episode.info.plot" class="plot">{{ episode.info.plot }}</p>
                </div>
                <button class="btn btn-primary btn-play" @click="playEpisode(episode)">▶ Play</button>
              </div>
            </div>
          </div>
        </template>
      </div>
  </modal-frame>
</div>`;

  const app = Vue.createApp({
    template,
    data() {
      return {
        isAuthenticated: false,
        authCode: '',
        authError: '',
        token: '',
        loading: false,
        activeTab: 'Providers',
        tabs: TABS,
        providerKinds: ['XStream', 'M3U', 'HDHomeRun'],
        providers: {},
        loadingProviders: false,
        showProviderModal: false,
        editingProviderName: null,
        providerType: 'XStream',
        providerForm: emptyProviderForm(),
        selectedProviderForFilters: '',
        filterInfo: [],
        loadingFilterInfo: false,
        hiddenCategories: [],
        hiddenChannels: {},
        searchQuery: '',
        searchResults: [],
        searchLoading: false,
        hasSearched: false,
        showLiveTV: true,
        showMovies: true,
        showSeries: true,
        searchEPG: false,
        searchMessage: '',
        browseProvider: '',
        browseContentType: 'live',
        browseCategories: [],
        browseLoading: false,
        expandedBrowseCategories: new Set(),
        showSeriesModal: false,
        seriesDetails: null,
        seriesLoading: false,
        expandedSeasons: [],
        selectedSeriesProvider: '',
        selectedSeriesId: '',
        selectedSeriesName: '',
        importMessage: '',
        importMessageType: 'success',
        playbackStatus: null,
        playbackPolling: null,
        nativeStoreError: '',
        tabsAtEnd: false,
      };
    },
    computed: {
      providerList() {
        return Object.values(this.providers);
      },
      providerFormValid() {
        const form = this.providerForm;
        if (!text(form.n).trim()) return false;
        if (this.providerType === 'XStream') return Boolean(text(form.url).trim());
        if (this.providerType === 'M3U') return Boolean(text(form[3]).trim());
        return Boolean(text(form.h).trim());
      },
      browseIsXtream() {
        const provider = this.providers[this.browseProvider];
        return Boolean(provider) && providerKind(provider) === 'XStream';
      },
      isPlaying() {
        return Boolean(this.playbackStatus && this.playbackStatus.isPlaying);
      },
      isMuted() {
        return Boolean(this.playbackStatus && this.playbackStatus.isMuted);
      },
      hasProgress() {
        const status = this.playbackStatus;
        // A live channel has no length: its position alone says nothing.
        return Boolean(status) && typeof status.position === 'number' && typeof status.duration === 'number' &&
          status.duration > 0;
      },
      // The idle player reports an empty name of type "unknown".
      nothingPlaying() {
        const item = this.playbackStatus && this.playbackStatus.currentItem;
        return !item || (!text(item.name) && !this.isPlaying);
      },
      nowPlayingName() {
        if (this.nothingPlaying) return 'Nothing is playing';
        return text(this.playbackStatus.currentItem.name) || 'Unknown';
      },
      seriesInfo() {
        return (this.seriesDetails && this.seriesDetails.info) || {};
      },
      seriesCover() {
        return safeImageUrl(this.seriesInfo.cover);
      },
      seriesSeasons() {
        const seasons = this.seriesDetails && this.seriesDetails.seasons;
        return Array.isArray(seasons) ? seasons : [];
      },
    },
    watch: {
      // With one provider there is nothing to choose: its pages open on it.
      providerList(list) {
        if (list.length !== 1) return;
        if (!this.selectedProviderForFilters) this.selectedProviderForFilters = list[0].n;
        if (!this.browseProvider) this.browseProvider = list[0].n;
      },
      selectedProviderForFilters(name) {
        this.filterInfo = [];
        this.hiddenCategories = [];
        this.hiddenChannels = {};
        if (name) {
          this.loadProviderFilters();
          this.loadFilterInfo();
        }
      },
      browseProvider() {
        if (this.browseProvider && !this.browseIsXtream && this.browseContentType !== 'live') {
          this.browseContentType = 'live';
          return;  // the kind's watcher loads
        }
        this.loadBrowse();
      },
      browseContentType() {
        this.loadBrowse();
      },
      searchQuery() {
        this.searchMessage = '';
        this.hasSearched = false;
      },
    },
    methods: {
      typeLabel,
      clock,
      openTab(tab, event) {
        this.activeTab = tab;
        // A tab half out of a narrow row comes fully into it.
        event.target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      },
      noteTabsScroll(event) {
        const row = event.target;
        this.tabsAtEnd = row.scrollLeft + row.clientWidth >= row.scrollWidth - 1;
      },
      itemCount(count) {
        return count === 1 ? '1 item' : count + ' items';
      },
      shortAddress,
      providerKind,
      itemName,
      hideImage,

      // Sends one request to the server this page came from. Marked requests
      // end the session on 401 and give null; the answer is read as JSON.
      async request(method, path, body, options = {}) {
        const headers = {};
        if (options.auth !== false && this.token) headers.Authorization = 'Bearer ' + this.token;
        const init = { method, headers };
        // The server takes a change only as JSON (no other site's page can
        // send that), so every change carries a JSON body, if only {}.
        if (body !== undefined || method !== 'GET') {
          headers['Content-Type'] = 'application/json';
          init.body = body === undefined ? '{}' : typeof body === 'string' ? body : JSON.stringify(body);
        }
        const response = await fetch(path, init);
        if (options.marked !== false && response.status === 401) {
          this.handleUnauthorized();
          return null;
        }
        const answer = await response.text();
        return answer ? parseExact(answer) : {};
      },

      async authenticate() {
        this.authError = '';
        if (!this.authCode) {
          this.authError = 'Please enter the auth code';
          return;
        }
        this.loading = true;
        try {
          const data = await this.request('POST', '/api/auth', { code: this.authCode }, { auth: false, marked: false });
          if (data.success) {
            this.token = data.token;
            localStorage.setItem('authToken', data.token);
            this.isAuthenticated = true;
            this.sendHideInstructions(true);
            await this.loadProviders();
            await this.loadStatus();
            this.startPolling();
          } else {
            // The server limits failed sign-ins and says how many are left
            // or how long the lock-out lasts.
            let message = data.error || 'Authentication failed';
            if (typeof data.retryAfter === 'number') message += '. Try again in ' + data.retryAfter + ' seconds.';
            else if (typeof data.attemptsRemaining === 'number') message += ' (' + data.attemptsRemaining + ' attempts remaining)';
            this.authError = message;
          }
        } catch (error) {
          this.authError = 'Error: ' + error.message;
        } finally {
          this.loading = false;
        }
      },

      endSession() {
        this.stopPolling();
        this.isAuthenticated = false;
        this.token = '';
        this.authCode = '';
        this.providers = {};
        this.selectedProviderForFilters = '';
        this.playbackStatus = null;
        localStorage.removeItem('authToken');
        this.$nextTick(() => this.$refs.codeInput && this.$refs.codeInput.focus());
      },

      handleUnauthorized() {
        if (!this.isAuthenticated && !this.token) return;
        this.endSession();
        this.authError = SESSION_EXPIRED;
      },

      async logout() {
        await this.sendHideInstructions(false);
        this.endSession();
        this.authError = '';
      },

      async sendHideInstructions(hide) {
        try {
          await this.request('POST', '/api/hide-instructions', { hide }, { marked: false });
        } catch (error) {
          console.warn('hide-instructions failed', error);
        }
      },

      async loadProviders() {
        this.loadingProviders = true;
        try {
          const data = await this.request('GET', '/api/v1/providers');
          if (data === null) return;
          if (Array.isArray(data)) {
            this.providers = this.keyProviders(data);
          } else if (data.success === true || data.status === 'ok') {
            this.providers = Array.isArray(data.providers) ? this.keyProviders(data.providers) : data.providers || {};
          } else {
            this.nativeStoreError = data.error || 'Failed to load providers';
          }
        } catch (error) {
          this.nativeStoreError = 'Error loading providers: ' + error.message;
        } finally {
          this.loadingProviders = false;
        }
      },

      keyProviders(list) {
        const keyed = {};
        for (const raw of list) {
          if (!raw || typeof raw !== 'object') continue;
          const provider = normalizeProvider(raw);
          if (provider.n) keyed[provider.n] = provider;
        }
        return keyed;
      },

      async loadStatus() {
        try {
          const data = await this.request('GET', '/api/status');
          if (data === null) return;
          this.nativeStoreError = data.nativeStoreError || '';
        } catch (error) {
          this.nativeStoreError = 'Failed to load native status: ' + error.message;
        }
      },

      async refreshAll() {
        await this.loadProviders();
        await this.loadStatus();
      },

      async shutdownServer() {
        if (!confirm('Are you sure you want to shutdown the server? You will need to go back to the TV to restart it.')) return;
        try {
          const data = await this.request('POST', '/api/shutdown', undefined, { marked: false });
          if (data && data.success) {
            alert('Server shutdown successful. You can now close this window or go back to the TV to restart.');
            await this.logout();
          } else {
            alert('Error shutting down server: ' + ((data && data.error) || 'Unknown error'));
          }
        } catch (error) {
          alert('Error shutting down server: ' + error.message);
        }
      },

      openAddProvider() {
        this.editingProviderName = null;
        this.providerForm = emptyProviderForm();
        this.providerType = 'XStream';
        this.showProviderModal = true;
      },

      openEditProvider(provider) {
        this.editingProviderName = provider.n;
        this.providerForm = Object.assign(emptyProviderForm(), provider);
        const kind = providerKind(provider);
        if (kind) this.providerType = kind;
        this.showProviderModal = true;
      },

      closeProviderModal() {
        this.showProviderModal = false;
        this.editingProviderName = null;
        this.providerForm = emptyProviderForm();
      },

      // The fields the chosen kind's form shows, and nothing it does not
      // show: the server keeps a stored provider's other values. An edit
      // names the row by its id, so the row is updated, not replaced.
      providerBody() {
        const form = this.providerForm;
        const body = { name: text(form.n).trim(), enabled: Boolean(form.e) };
        if (this.editingProviderName) {
          const stored = this.providers[this.editingProviderName];
          if (stored && stored.id) body.id = stored.id;
        }
        if (this.providerType === 'XStream') {
          Object.assign(body, {
            type: 'xtream',
            url: text(form.url).trim(),
            username: text(form.u),
            password: text(form.p),
            vod_enabled: Boolean(form.v),
            epg_enabled: Boolean(form.epg),
            filter_adult: Boolean(form.af),
          });
        } else if (this.providerType === 'M3U') {
          Object.assign(body, {
            type: 'm3u',
            m3u_url: text(form[3]).trim(),
            xmltv_url: text(form.x).trim(),
            is_m3u8: Boolean(form.m),
          });
        } else {
          Object.assign(body, { type: 'hdhomerun', homerun_device_id: text(form.h).trim() });
        }
        return body;
      },

      async saveProvider() {
        if (!this.providerFormValid) return;
        const body = this.providerBody();
        const editing = Boolean(this.editingProviderName);
        const path = editing ? '/api/v1/providers/' + encodeURIComponent(this.editingProviderName) : '/api/v1/providers';
        try {
          const data = await this.request(editing ? 'PUT' : 'POST', path, body);
          if (data === null) return;
          if (data.success) {
            await this.loadProviders();
            this.closeProviderModal();
            // A save that started the provider's sync needs no refresh: a
            // second request would run the sync twice or be refused while
            // the first one runs.
            if (data.syncQueued !== true) {
              this.request('POST', '/api/v1/providers/' + encodeURIComponent(body.name) + '/refresh?forceIngest=1', undefined,
                { marked: false }).catch((error) => console.warn('refresh failed', error));
            }
          } else {
            alert(data.error || 'Failed to save provider');
          }
        } catch (error) {
          alert('Error saving provider: ' + error.message);
        }
      },

      async deleteProvider(provider) {
        if (!confirm('Delete provider "' + provider.n + '"?')) return;
        try {
          const data = await this.request('DELETE', '/api/v1/providers/' + encodeURIComponent(provider.n));
          if (data === null) return;
          if (data.success) {
            await this.loadProviders();
          } else {
            alert('Failed to delete provider');
          }
        } catch (error) {
          alert('Error deleting provider: ' + error.message);
        }
      },

      openFilters(provider) {
        this.activeTab = 'Filters';
        this.selectedProviderForFilters = provider.n;
      },

      async loadProviderFilters() {
        const name = this.selectedProviderForFilters;
        try {
          const data = await this.request('GET', '/api/v1/providers/' + encodeURIComponent(name) + '/filters');
          if (!data || name !== this.selectedProviderForFilters || !data.success) return;
          this.hiddenCategories = Array.isArray(data.hiddenCategories) ? data.hiddenCategories.map(text) : [];
          this.hiddenChannels = data.hiddenChannels && typeof data.hiddenChannels === 'object' ? data.hiddenChannels : {};
        } catch (error) {
          console.warn('loading filters failed', error);
        }
      },

      async loadFilterInfo() {
        const name = this.selectedProviderForFilters;
        if (!name) return;
        this.loadingFilterInfo = true;
        try {
          const data = await this.request('GET', '/api/v1/filters-info/' + encodeURIComponent(name));
          if (!data || name !== this.selectedProviderForFilters) return;
          const categories = data.success && Array.isArray(data.categories) ? data.categories : [];
          this.filterInfo = categories.map((category) => ({
            id: category.id,
            name: text(category.name),
            sourceId: text(firstPresent(category, ['sourceId', 'source_id'])),
            channels: [],
            expanded: false,
            loadingChannels: false,
          }));
        } catch (error) {
          console.warn('loading categories failed', error);
        } finally {
          this.loadingFilterInfo = false;
        }
      },

      async toggleCategory(category) {
        if (category.expanded || category.channels.length > 0) {
          category.expanded = !category.expanded;
          return;
        }
        if (category.loadingChannels) return;
        category.loadingChannels = true;
        category.expanded = true;
        try {
          const path = '/api/v1/filters-info/' + encodeURIComponent(this.selectedProviderForFilters) + '/channels/' +
            encodeURIComponent(category.id);
          const data = await this.request('GET', path);
          if (data && data.success && Array.isArray(data.channels)) {
            category.channels = data.channels.map((channel) => ({
              streamId: firstPresent(channel, ['streamId', 'stream_id']),
              name: text(channel.name),
            }));
          } else {
            category.expanded = false;
          }
        } catch (error) {
          category.expanded = false;
          console.warn('loading channels failed', error);
        } finally {
          category.loadingChannels = false;
        }
      },

      isCategoryHidden(category) {
        return this.hiddenCategories.includes(category.name);
      },

      // The server lists hidden channels under the provider's category id;
      // the page files its own changes under the category's name.
      channelLists(category) {
        return [category.name, category.sourceId, String(category.id)]
          .filter((key) => key && Array.isArray(this.hiddenChannels[key]))
          .map((key) => this.hiddenChannels[key]);
      },

      isChannelHidden(category, channel) {
        return this.channelLists(category).some((list) => list.map(String).includes(String(channel.streamId)));
      },

      setCategoryVisible(category, visible) {
        const others = this.hiddenCategories.filter((name) => name !== category.name);
        this.hiddenCategories = visible ? others : others.concat([category.name]);
        this.saveFilters();
      },

      setChannelVisible(category, channel, visible) {
        const id = String(channel.streamId);
        for (const list of this.channelLists(category)) {
          for (let i = list.length - 1; i >= 0; i -= 1) {
            if (String(list[i]) === id) list.splice(i, 1);
          }
        }
        if (!visible) {
          if (!Array.isArray(this.hiddenChannels[category.name])) this.hiddenChannels[category.name] = [];
          this.hiddenChannels[category.name].push(channel.streamId);
        }
        this.saveFilters();
      },

      async saveFilters() {
        const path = '/api/v1/providers/' + encodeURIComponent(this.selectedProviderForFilters) + '/filters';
        try {
          const body = '{"hiddenCategories":' + JSON.stringify(this.hiddenCategories) +
            ',"hiddenChannels":' + idListsJson(this.hiddenChannels) + '}';
          const data = await this.request('PUT', path, body);
          if (data === null) return;
          if (!data.success) alert('Failed to save filters');
        } catch (error) {
          alert('Error saving filters: ' + error.message);
        }
      },

      contentTypes() {
        const kinds = [];
        if (this.showLiveTV) kinds.push('live');
        if (this.showMovies) kinds.push('vod');
        if (this.showSeries) kinds.push('series');
        return kinds;
      },

      async search() {
        const query = this.searchQuery.trim();
        if (query.length < 2) {
          this.searchMessage = 'Please enter at least 2 characters';
          return;
        }
        this.searchResults = [];
        this.searchMessage = '';
        this.searchLoading = true;
        try {
          const data = await this.request('POST', '/api/v1/search', { query, contentTypes: this.contentTypes() });
          if (data === null) return;
          if (data.success) {
            this.searchResults = flattenResults(data.results);
            if (this.searchResults.length === 0) this.searchMessage = 'No results found';
          } else {
            this.searchMessage = data.message || 'Search failed';
          }
        } catch (error) {
          this.searchMessage = 'Error performing search';
        } finally {
          this.searchLoading = false;
          this.hasSearched = true;
        }
      },

      async loadBrowse() {
        this.browseCategories = [];
        this.expandedBrowseCategories = new Set();
        const provider = this.browseProvider;
        if (!provider) return;
        const kind = this.browseContentType;
        this.browseLoading = true;
        try {
          const data = await this.request('GET', '/api/v1/browse/' + encodeURIComponent(provider) + '/' + kind);
          if (!data || provider !== this.browseProvider || kind !== this.browseContentType) return;
          this.browseCategories = data.success && Array.isArray(data.categories) ? data.categories : [];
        } catch (error) {
          console.warn('browse failed', error);
        } finally {
          this.browseLoading = false;
        }
      },

      categoryItems(category) {
        for (const key of ['channels', 'movies', 'series']) {
          if (Array.isArray(category[key])) return category[key];
        }
        return [];
      },

      toggleBrowseCategory(category) {
        const open = new Set(this.expandedBrowseCategories);
        if (open.has(category.id)) open.delete(category.id);
        else open.add(category.id);
        this.expandedBrowseCategories = open;
      },

      showMessage(message, milliseconds) {
        this.searchMessage = message;
        clearTimeout(this.messageTimer);
        this.messageTimer = setTimeout(() => {
          if (this.searchMessage === message) this.searchMessage = '';
        }, milliseconds);
      },

      async play(item) {
        const provider = text(firstPresent(item, ['provider', 'providerName']));
        if (item.type === 'series') {
          this.openSeries(provider, text(firstPresent(item, ['seriesId', 'series_id', 'id'])), itemName(item));
          return;
        }
        const id = text(firstPresent(item, ['streamId', 'seriesId', 'id']));
        try {
          const data = await this.request('POST', '/api/play', { type: item.type, provider, id });
          if (data === null) return;
          if (data.success) {
            this.showMessage(data.message || 'Playing: ' + itemName(item), 3000);
          } else {
            this.showMessage(data.error || data.message || 'Failed to play content', 5000);
          }
        } catch (error) {
          this.showMessage('Error playing content', 3000);
        }
      },

      async openSeries(provider, seriesId, name) {
        this.selectedSeriesProvider = provider;
        this.selectedSeriesId = seriesId;
        this.selectedSeriesName = name;
        this.seriesDetails = null;
        this.expandedSeasons = [];
        this.showSeriesModal = true;
        this.seriesLoading = true;
        try {
          const data = await this.request('GET',
            '/api/v1/series/' + encodeURIComponent(provider) + '/' + encodeURIComponent(seriesId));
          if (data === null) return;
          if (data.success) {
            this.seriesDetails = data;
          } else {
            alert('Failed to load series details');
            this.closeSeriesModal();
          }
        } catch (error) {
          alert('Error loading series details');
          this.closeSeriesModal();
        } finally {
          this.seriesLoading = false;
        }
      },

      closeSeriesModal() {
        this.showSeriesModal = false;
        this.seriesDetails = null;
      },

      toggleSeason(number) {
        const open = this.expandedSeasons.includes(number);
        this.expandedSeasons = open ? this.expandedSeasons.filter((n) => n !== number) : this.expandedSeasons.concat([number]);
      },

      seasonEpisodes(number) {
        const episodes = this.seriesDetails && this.seriesDetails.episodes;
        const list = episodes && episodes[String(number)];
        return Array.isArray(list) ? list : [];
      },

      episodeTitle(episode) {
        return text(episode.title) || text(episode.info && episode.info.name) || 'Episode ' + text(episode.episodeNum);
      },

      async playEpisode(episode) {
        try {
          const data = await this.request('POST', '/api/play-episode', {
            provider: this.selectedSeriesProvider,
            seriesId: this.selectedSeriesId,
            seriesName: this.selectedSeriesName,
            episodeId: text(episode.id),
            seasonNum: episode.season,
            episodeNum: episode.episodeNum,
          });
          if (data === null) return;
          if (data.success) {
            this.closeSeriesModal();
            this.showMessage('✓ ' + (data.message || ''), 3000);
          } else {
            alert(data.error ? 'Failed to play episode: ' + data.error : 'Failed to play episode');
          }
        } catch (error) {
          alert('Error playing episode');
        }
      },

      async exportData() {
        try {
          const data = await this.request('GET', '/api/export');
          if (data === null) return;
          const blob = new Blob([JSON.stringify(data, null, 2)], { type: 'application/json' });
          const link = document.createElement('a');
          link.href = URL.createObjectURL(blob);
          link.download = 'orvel-backup-' + utcDate() + '.json';
          document.body.appendChild(link);
          link.click();
          link.remove();
          setTimeout(() => URL.revokeObjectURL(link.href), 10000);
        } catch (error) {
          alert('Error exporting data: ' + error.message);
        }
      },

      async importData(event) {
        const input = event.target;
        const file = input.files && input.files[0];
        if (!file) return;
        try {
          const backup = parseExact(await file.text());
          const data = await this.request('POST', '/api/import', backup);
          if (data === null) return;
          if (data.success) {
            const providers = Number(data.providersImported) || 0;
            const servers = Number(data.plexServersImported) || 0;
            let message = 'Successfully imported ' + providers + ' providers';
            if (servers > 0) message += ' and ' + servers + ' Plex server' + (servers === 1 ? '' : 's');
            const refused = Array.isArray(data.providersRefused) ? data.providersRefused : [];
            message += '!';
            if (refused.length > 0) {
              message += ' Not imported: ' + refused.map((item) =>
                (item.name ? '"' + item.name + '"' : 'provider ' + item.position) + ' (' + item.error + ')').join(', ') + '.';
            }
            this.importMessage = message;
            this.importMessageType = 'success';
            await this.loadProviders();
          } else {
            this.importMessage = data.error || 'Import failed';
            this.importMessageType = 'error';
          }
        } catch (error) {
          this.importMessage = 'Error importing data: ' + error.message;
          this.importMessageType = 'error';
        } finally {
          input.value = '';
        }
      },

      // Player commands: failures are only logged; the status poll shows the outcome.
      async sendCommand(path, body) {
        try {
          await this.request('POST', path, body);
        } catch (error) {
          console.warn(path + ' failed', error);
        }
      },

      seek(seconds) {
        return this.sendCommand('/api/playback/seek', { seconds });
      },

      async playPause() {
        await this.sendCommand('/api/playback/play-pause');
        this.pollStatus();
      },

      async stopPlayback() {
        await this.sendCommand('/api/playback/stop');
        this.pollStatus();
      },

      press(action) {
        return this.sendCommand('/api/remote/press', { action });
      },

      async pollStatus() {
        if (!this.isAuthenticated) return;
        try {
          const data = await this.request('GET', '/api/playback/status');
          if (data && data.success) this.playbackStatus = data;
        } catch (error) {
          // Polling failures are silent; the next poll tries again.
        }
      },

      startPolling() {
        this.stopPolling();
        this.pollStatus();
        this.playbackPolling = setInterval(() => this.pollStatus(), 2000);
      },

      stopPolling() {
        if (this.playbackPolling) clearInterval(this.playbackPolling);
        this.playbackPolling = null;
      },
    },
    mounted() {
      const stored = localStorage.getItem('authToken');
      if (stored) {
        this.token = stored;
        this.isAuthenticated = true;
        this.loadProviders();
        this.sendHideInstructions(true);
        this.startPolling();
        return;
      }
      const code = new URLSearchParams(window.location.search).get('code');
      this.$nextTick(() => this.$refs.codeInput && this.$refs.codeInput.focus());
      if (code) {
        this.authCode = code;
        this.authenticate();
      }
    },
    unmounted() {
      this.stopPolling();
    },
  });

  app.component('item-row', ItemRow);
  app.component('modal-frame', ModalFrame);
  app.mount('#app');
})();
