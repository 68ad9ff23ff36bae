-- Version 12 after a step 13 that stopped part-way: keys up to 'z' and one
-- project still without a key.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), sort_order INTEGER,
  folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL, archived_at TEXT, order_key TEXT);
CREATE TABLE folders (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  sort_order INTEGER NOT NULL DEFAULT 0, collapsed INTEGER NOT NULL DEFAULT 0, shared INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), archived_at TEXT);
INSERT INTO projects (id, name, sort_order, order_key) VALUES ('p1', 'one', 0, 'V'), ('p2', 'two', 1, 'z'),
  ('p3', 'three', NULL, NULL);
PRAGMA user_version = 12;
