// Opens a Rigloft FBX file (binary or ASCII) with three.js's FBXLoader in Node
// and compares what it built with the expectations expect.py worked out from
// the scene file the FBX was exported from.
//
//   node three_check.mjs NODE_MODULES EXPECT.json FILE.fbx
//
// NODE_MODULES is the folder three is installed in (build/interop/node_modules).
// Prints one "interop| ok ..." or "interop| FAIL ..." line per check; exits 1
// when any failed.
//
// How the loader builds its scene: a SkinnedMesh per skinned mesh model, its
// polygons cut into triangles grouped by material, a skeleton of one bone per
// cluster (a bone without weights has none); when the file has any curve, one clip per take whose duration is
// its last key's time (the loader does not move keys to the take's start).
// Names go through PropertyBinding.sanitizeNodeName. Textures are loaded by
// their file name alone from the FBX's folder: an image stand-in (the one
// browser object the loader touches) records what it was asked to load.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [ modules, expectPath, fbxPath ] = process.argv.slice( 2 );
if ( ! fbxPath ) {

	console.error( 'usage: node three_check.mjs NODE_MODULES EXPECT.json FILE.fbx' );
	process.exit( 2 );

}

// The image stand-in: it keeps the URL it is given and answers "loaded" on
// the next turn, so that each texture ends up holding it.
globalThis.document = {
	createElementNS( namespace, name ) {

		const listeners = new Map();
		let src;
		const element = {
			name,
			addEventListener( type, f ) { listeners.set( type, [ ...( listeners.get( type ) || [] ), f ] ); },
			removeEventListener( type, f ) { listeners.set( type, ( listeners.get( type ) || [] ).filter( ( g ) => g !== f ) ); },
		};
		Object.defineProperty( element, 'src', {
			get() { return src; },
			set( url ) {

				src = url;
				setTimeout( () => ( listeners.get( 'load' ) || [] ).forEach( ( f ) => f.call( element, { type: 'load' } ) ), 0 );

			}
		} );
		return element;

	}
};

const warnings = [];
console.warn = ( ...args ) => warnings.push( args.map( String ).join( ' ' ) );

const THREE = await import( pathToFileURL( path.join( modules, 'three/build/three.module.js' ) ).href );
const { FBXLoader } = await import( pathToFileURL( path.join( modules, 'three/examples/jsm/loaders/FBXLoader.js' ) ).href );

const expected = JSON.parse( fs.readFileSync( expectPath, 'utf8' ) );
const label = `${expected.scene} ${path.basename( fbxPath )}`;
let failures = 0;
function check( what, good, detail ) {

	if ( ! good ) failures ++;
	console.log( `interop| ${good ? 'ok  ' : 'FAIL'} three ${label}: ${what}: ${detail}` );

}

const clean = ( name ) => THREE.PropertyBinding.sanitizeNodeName( name );
const sameSet = ( a, b ) => a.length === b.length && [ ...a ].sort().join( '\n' ) === [ ...b ].sort().join( '\n' );
const list = ( a ) => `[${a.join( ', ' )}]`;
const fmt = ( a ) => `[${Array.from( a, ( x ) => Math.round( x * 1e5 ) / 1e5 ).join( ', ' )}]`;
const close = ( a, b ) => Math.abs( a - b ) <= 1e-4 * Math.max( 1, Math.abs( a ), Math.abs( b ) );

let group;
try {

	const bytes = fs.readFileSync( fbxPath );
	const buffer = bytes.buffer.slice( bytes.byteOffset, bytes.byteOffset + bytes.byteLength );
	group = new FBXLoader().parse( buffer, path.dirname( path.resolve( fbxPath ) ) + '/' );
	await new Promise( ( resolve ) => setTimeout( resolve, 10 ) ); // the images' "load"

} catch ( e ) {

	check( 'import', false, `${fbxPath} refused: ${e && e.stack ? e.stack.split( '\n' ).slice( 0, 3 ).join( ' | ' ) : e}` );
	process.exit( 1 );

}

const skinned = [];
group.traverse( ( o ) => {

	if ( o.isSkinnedMesh ) skinned.push( o );

} );
check( 'import', true, `${fbxPath}: ${skinned.length} skinned mesh(es), ${group.animations.length} clip(s)` +
	( warnings.length ? `; warnings: ${warnings.join( ' | ' )}` : '' ) );

const parentOf = new Map( expected.bones.map( ( b ) => [ b.name, b.parent ] ) );
for ( const mesh of expected.meshes ) {

	const name = clean( mesh.name );
	const found = skinned.filter( ( o ) => o.name === name );
	if ( found.length !== 1 ) {

		check( `skinned mesh ${name}`, false, `${found.length} of that name (skinned meshes: ${list( skinned.map( ( o ) => o.name ) )})` );
		continue;

	}

	// The skeleton holds the bones with a cluster; a bone's parent may be a
	// bone without one (a plain object of the bone's name).
	const object = found[ 0 ];
	const wantBones = mesh.cluster_bones.map( ( b ) => [ clean( b ), parentOf.get( b ) === null ? null : clean( parentOf.get( b ) ) ] );
	const bones = object.skeleton.bones.map( ( b ) => [ b.name, b.parent && b.parent !== group ? b.parent.name : null ] );
	const got = new Map( bones );
	const wrong = wantBones.filter( ( [ n, p ] ) => ! got.has( n ) || got.get( n ) !== p );
	check( `skinned mesh ${name} skeleton`, sameSet( bones.map( ( b ) => b[ 0 ] ), wantBones.map( ( b ) => b[ 0 ] ) ) && wrong.length === 0,
		`${bones.length} bones ${list( bones.map( ( [ n, p ] ) => `${n}<${p}` ) )}` +
		( wrong.length ? ` (scene: ${list( wantBones.map( ( [ n, p ] ) => `${n}<${p}` ) )})` : '' ) );

	// Triangles per material: a polygon of n corners makes n - 2.
	const materials = Array.isArray( object.material ) ? object.material : [ object.material ];
	const wantCorners = new Map();
	mesh.polygons.forEach( ( p, i ) => {

		const m = clean( mesh.face_materials[ i ] );
		wantCorners.set( m, ( wantCorners.get( m ) || 0 ) + 3 * ( p.length - 2 ) );

	} );
	const gotCorners = new Map();
	const groups = object.geometry.groups.length ? object.geometry.groups :
		[ { start: 0, count: object.geometry.attributes.position.count, materialIndex: 0 } ];
	for ( const g of groups ) {

		const m = materials[ g.materialIndex ] ? materials[ g.materialIndex ].name : `#${g.materialIndex}`;
		gotCorners.set( m, ( gotCorners.get( m ) || 0 ) + g.count );

	}

	const show = ( map ) => list( [ ...map ].map( ( [ m, c ] ) => `${m}: ${c / 3}` ) );
	const good = gotCorners.size === wantCorners.size && [ ...wantCorners ].every( ( [ m, c ] ) => gotCorners.get( m ) === c );
	check( `skinned mesh ${name} triangles by material`, good, `${show( gotCorners )} (scene: ${show( wantCorners )})` );
	const weighted = object.geometry.attributes.skinWeight;
	check( `skinned mesh ${name} skin attributes`, weighted !== undefined && weighted.count === object.geometry.attributes.position.count,
		weighted ? `${weighted.count} weighted vertices` : 'no skinWeight attribute' );

	for ( const [ material, texture ] of Object.entries( mesh.textures ) ) {

		const m = materials.find( ( x ) => x.name === clean( material ) );
		const src = m && m.map && m.map.image ? m.map.image.src : null;
		const want = texture ? path.join( path.dirname( path.resolve( fbxPath ) ), path.basename( texture ) ) : null;
		check( `material ${material} map`, src === want, `${src} (scene: ${texture}; the loader looks for the file name beside the FBX)` );

	}

}

// Bones at rest: translated from the parent, not rotated.
{

	const bad = [];
	for ( const bone of expected.bones ) {

		const object = group.getObjectByName( clean( bone.name ) );
		const p = object ? object.position.toArray() : null;
		const q = object ? object.quaternion.toArray() : null;
		if ( ! object || ! p.every( ( c, i ) => close( c, bone.rest[ i ] ) ) || ! close( Math.abs( q[ 3 ] ), 1 ) ) {

			bad.push( `${bone.name}: got ${object ? `position ${fmt( p )}, quaternion ${fmt( q )}` : 'no object'}, expected position ${fmt( bone.rest )}` );

		}

	}

	check( 'bones at rest', bad.length === 0, bad.length ? bad.slice( 0, 3 ).join( '; ' ) :
		`${expected.bones.length} bones translated from their parents as the scene's, not rotated` );

}

// The loader makes clips only when the file has curves at all; then one per
// take written, those without keys empty.
const keyed = expected.takes.filter( ( t ) => t.bones.length > 0 );
const wantClips = keyed.length ? expected.takes.filter( ( t ) => t.written ) : [];
const clips = group.animations;
check( 'clips', sameSet( clips.map( ( c ) => c.name ), wantClips.map( ( t ) => t.name ) ),
	`${list( clips.map( ( c ) => c.name ) )} (scene takes: ${list( wantClips.map( ( t ) => t.name ) )})` );
for ( const take of wantClips ) {

	const clip = clips.find( ( c ) => c.name === take.name );
	if ( ! clip ) continue;
	const want = take.bones.length ? take.last / expected.fps : 0;
	check( `clip ${clip.name} duration`, Math.abs( clip.duration - want ) < 1e-3,
		`${clip.duration} s (scene: last key at frame ${take.last}, ${want} s)` );
	const animated = [ ...new Set( clip.tracks.map( ( t ) => t.name.slice( 0, t.name.lastIndexOf( '.' ) ) ) ) ];
	const wantAnimated = take.bones.map( clean );
	check( `clip ${clip.name} tracks`, sameSet( animated, wantAnimated ),
		`${clip.tracks.length} tracks on ${list( animated )} (scene keys ${list( wantAnimated )})` );

	// The tracks' values at the scene's key times: rotations as quaternions
	// (x, y, z, w; q and -q alike), translations from the parent.
	const bad = [];
	let count = 0;
	for ( const [ bone, keys ] of Object.entries( take.tracks ) ) {

		for ( const [ property, wantKeys ] of [ [ 'quaternion', keys.rotation_keys ], [ 'position', keys.translation_keys ] ] ) {

			const track = clip.tracks.find( ( t ) => t.name === `${clean( bone )}.${property}` );
			const size = property === 'quaternion' ? 4 : 3;
			for ( const [ seconds, want ] of wantKeys ) {

				count ++;
				const i = track ? track.times.findIndex( ( t ) => Math.abs( t - seconds ) < 1e-4 ) : - 1;
				let got = i >= 0 ? Array.from( track.values.slice( i * size, i * size + size ) ) : null;
				if ( got && size === 4 && got.reduce( ( sum, g, k ) => sum + g * want[ k ], 0 ) < 0 ) got = got.map( ( g ) => - g );
				if ( ! got || ! got.every( ( g, k ) => close( g, want[ k ] ) ) ) {

					bad.push( `${bone} ${property} at ${seconds}s: got ${got ? fmt( got ) : 'no key'}, expected ${fmt( want )}` );

				}

			}

		}

	}

	check( `clip ${clip.name} keys`, bad.length === 0, bad.length ? bad.slice( 0, 3 ).join( '; ' ) +
		( bad.length > 3 ? `; ... (${bad.length} in all)` : '' ) : `${count} keys: rotations and translations as the scene's, at its key times` );

}

process.exit( failures ? 1 : 0 );
