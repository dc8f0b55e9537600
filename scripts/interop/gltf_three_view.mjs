// Opens an FBX file (binary or ASCII) with three.js's FBXLoader in Node and
// writes what the loader built as JSON, for gltf_check.py to compare with
// the glTF asset.
//
//   node gltf_three_view.mjs NODE_MODULES FILE.fbx VIEW.json
//
// NODE_MODULES is the folder three is installed in (build/interop/node_modules).
// What is written (gltf_check.py, "the reader's view"): every mesh as three
// draws it at rest (its clips are not played), its triangles' corners in
// world space: positions, normals, every UV attribute (uv, uv1, ...), the
// colour attribute turned back into the file's numbers (the loader reads
// vertex colours as sRGB and keeps them linear), each triangle's material
// name; every material's colour (the file's number, likewise) and the
// images of its map, normalMap and emissiveMap (the URL the loader asked
// for: a file path, a data: URL or a blob: URL, whose bytes are hashed here);
// the names of every object and geometry. Names go through the loader's
// PropertyBinding.sanitizeNodeName.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { resolveObjectURL } from 'node:buffer';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [ modules, fbxPath, outPath ] = process.argv.slice( 2 );
if ( ! outPath ) {

	console.error( 'usage: node gltf_three_view.mjs NODE_MODULES FILE.fbx VIEW.json' );
	process.exit( 2 );

}

// The image stand-in (the one browser object the loader touches): it keeps
// the URL it is given and answers "loaded" on the next turn.
globalThis.document = {
	createElementNS( namespace, name ) {

		const listeners = new Map();
		let src;
		const element = {
			name,
			addEventListener( type, f ) { listeners.set( type, [ ...( listeners.get( type ) || [] ), f ] ); },
			removeEventListener( type, f ) {

				listeners.set( type, ( listeners.get( type ) || [] ).filter( ( g ) => g !== f ) );

			},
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
const loaderPath = path.join( modules, 'three/examples/jsm/loaders/FBXLoader.js' );
const { FBXLoader } = await import( pathToFileURL( loaderPath ).href );

const view = { reader: `three.js ${THREE.REVISION}` };

// The file's number behind a colour the loader turned from sRGB to linear.
const fileColor = ( r, g, b ) => new THREE.Color( r, g, b ).convertLinearToSRGB().toArray();

async function imageEntry( texture ) {

	const src = texture && texture.image ? texture.image.src : null;
	if ( ! src ) return null;
	let bytes = null;
	let name = src;
	if ( src.startsWith( 'blob:' ) ) {

		const blob = resolveObjectURL( src );
		if ( blob ) bytes = Buffer.from( await blob.arrayBuffer() );
		name = texture.name || src;

	} else if ( src.startsWith( 'data:' ) ) {

		bytes = Buffer.from( src.slice( src.indexOf( ',' ) + 1 ), 'base64' );
		name = texture.name || 'data: URL';

	} else {

		const file = src.startsWith( 'file:' ) ? fileURLToPath( src ) : src;
		if ( fs.existsSync( file ) ) bytes = fs.readFileSync( file );
		name = path.basename( file );

	}

	return { path: src.startsWith( 'blob:' ) || src.startsWith( 'data:' ) ? null : src, name,
		sha256: bytes ? crypto.createHash( 'sha256' ).update( bytes ).digest( 'hex' ) : null,
		packed: src.startsWith( 'blob:' ) || src.startsWith( 'data:' ) };

}

// Per vertex, the matrix that carries it to world space: the object's world
// matrix, and for a skinned mesh its bones' as three skins it.
function vertexMatrix( object, index ) {

	if ( ! object.isSkinnedMesh ) return object.matrixWorld;
	const skinIndex = new THREE.Vector4().fromBufferAttribute( object.geometry.attributes.skinIndex, index );
	const skinWeight = new THREE.Vector4().fromBufferAttribute( object.geometry.attributes.skinWeight, index );
	const sum = new THREE.Matrix4().set( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 );
	for ( let i = 0; i < 4; i ++ ) {

		const w = skinWeight.getComponent( i );
		if ( w === 0 ) continue;
		const b = skinIndex.getComponent( i );
		const bone = object.skeleton.bones[ b ];
		const m = new THREE.Matrix4().multiplyMatrices( bone.matrixWorld, object.skeleton.boneInverses[ b ] );
		for ( let k = 0; k < 16; k ++ ) sum.elements[ k ] += w * m.elements[ k ];

	}

	return new THREE.Matrix4().multiplyMatrices( object.matrixWorld, object.bindMatrixInverse )
		.multiply( sum ).multiply( object.bindMatrix );

}

function objectEntry( object ) {

	const geometry = object.geometry;
	const a = geometry.attributes;
	const uvNames = Object.keys( a ).filter( ( k ) => /^uv\d*$/.test( k ) )
		.sort( ( x, y ) => ( Number( x.slice( 2 ) ) || 0 ) - ( Number( y.slice( 2 ) ) || 0 ) );
	const materials = Array.isArray( object.material ) ? object.material : [ object.material ];
	const entry = { name: object.name, mesh: geometry.name, uv_sets: uvNames, colors: a.color !== undefined,
		normals: a.normal !== undefined, positions: [], normal_data: [], uvs: uvNames.map( () => [] ), color_data: [],
		materials: [] };
	const count = geometry.index ? geometry.index.count : a.position.count;
	const groups = geometry.groups.length ? geometry.groups : [ { start: 0, count, materialIndex: 0 } ];
	for ( const group of groups ) {

		const material = materials[ group.materialIndex ];
		for ( let c = group.start; c < group.start + group.count; c ++ ) {

			const v = geometry.index ? geometry.index.getX( c ) : c;
			const m = vertexMatrix( object, v );
			entry.positions.push( new THREE.Vector3().fromBufferAttribute( a.position, v ).applyMatrix4( m ).toArray() );
			if ( a.normal ) {

				const n = new THREE.Vector3().fromBufferAttribute( a.normal, v )
					.applyMatrix3( new THREE.Matrix3().getNormalMatrix( m ) );
				entry.normal_data.push( n.normalize().toArray() );

			}

			uvNames.forEach( ( name, k ) => entry.uvs[ k ].push( [ a[ name ].getX( v ), a[ name ].getY( v ) ] ) );
			if ( a.color ) entry.color_data.push( fileColor( a.color.getX( v ), a.color.getY( v ), a.color.getZ( v ) ) );
			if ( ( c - group.start ) % 3 === 0 ) entry.materials.push( material ? material.name : null );

		}

	}

	return entry;

}

try {

	const bytes = fs.readFileSync( fbxPath );
	const buffer = bytes.buffer.slice( bytes.byteOffset, bytes.byteOffset + bytes.byteLength );
	const group = new FBXLoader().parse( buffer, path.dirname( path.resolve( fbxPath ) ) + '/' );
	await new Promise( ( resolve ) => setTimeout( resolve, 10 ) ); // the images' "load"
	group.updateMatrixWorld( true );
	const meshes = [];
	const nodes = [];
	group.traverse( ( o ) => {

		// The loader hands back the file's one top-level group itself in
		// place of its own root: that one is a node of the file too.
		if ( o !== group || o.userData.transformData ) nodes.push( o.name );
		if ( o.isMesh ) meshes.push( o );

	} );
	view.objects = meshes.map( objectEntry );
	view.materials = {};
	for ( const o of meshes ) {

		for ( const m of Array.isArray( o.material ) ? o.material : [ o.material ] ) {

			if ( m.name in view.materials ) continue;
			view.materials[ m.name ] = { base_color: m.color ? fileColor( m.color.r, m.color.g, m.color.b ) : null, maps: {
				base_color: await imageEntry( m.map ), normal: await imageEntry( m.normalMap ),
				emissive: await imageEntry( m.emissiveMap ) } };

		}

	}

	view.nodes = nodes;
	view.reader_nodes = [];
	view.meshes = meshes.map( ( o ) => o.geometry.name );
	view.warnings = warnings;

} catch ( e ) {

	view.error = e && e.stack ? e.stack.split( '\n' ).slice( 0, 3 ).join( ' | ' ) : String( e );

}

fs.writeFileSync( outPath, JSON.stringify( view ) );
